#pragma once
// The channel's name and about text ("名称和简介"): at most 40 and 255 user-perceived
// characters; "保存" answers both trimmed, and refuses an empty name with a toast while
// the dialog stays; "取消" or Escape answers nothing.

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace mv {

class JbDialog;
class ProfileField;

struct ChannelProfileAnswer {
    QString name;
    QString about;
};

// The dialog without its navigator (for the page and for checks): the two fields and the
// save step.
JbDialog *makeChannelProfileDialog(const QString &name, const QString &about);
QCoro::Task<std::optional<ChannelProfileAnswer>> showChannelProfileDialog(QWidget *context, QString name, QString about);

} // namespace mv
