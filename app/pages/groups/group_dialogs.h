#pragma once
// The small dialogs of the group info page. None calls a service; each answers what the
// user chose: the group's name and introduction, the friends to invite, a picture colour.

#include "services/person.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace mv {

struct GroupProfileAnswer {
    QString name;  // trimmed
    QString intro; // as typed
};

// "群资料": the name field and the introduction field; "保存" (or Enter in the name
// field) answers them, "取消" or Escape answers nothing.
QCoro::Task<std::optional<GroupProfileAnswer>> showGroupProfileDialog(QWidget *context, QString name, QString intro);

// "邀请好友": the candidates with tick boxes and a search field; "邀请" answers the
// ticked IDs in ticking order (also those the search hides), disabled while none is ticked.
QCoro::Task<std::optional<QStringList>> showInviteDialog(QWidget *context, QList<Person> candidates);

// "头像背景": the seven avatar colours; the index of the one tapped, or nothing.
QCoro::Task<std::optional<int>> showGroupColorDialog(QWidget *context);

// A page that makes its controls anew: the name of the control inside the area that has
// the focus now (empty when none), and giving the focus to the first of the new controls
// with that name (a control of the same name made anew) once they are made.
QString focusedNameIn(const QWidget *area);
bool focusNamesake(const QList<QWidget *> &made, const QString &name);

} // namespace mv
