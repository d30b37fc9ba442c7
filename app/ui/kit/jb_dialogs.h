#pragma once
// The kit's modal dialogs. Each opens over the current page on the window's page
// navigator (centred, over a dimmed barrier), waits until it closes and returns what
// the user chose. Texts are given already translated; the kit's own labels go through
// L. Without a navigator around the context nothing opens and the "no answer" result
// comes back at once.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

class Navigator;

// A notice with one button "知道了"; the barrier does not close it.
QCoro::Task<void> showJbNotice(QWidget *context, QString title, QString body);

// A yes-or-no question: the cancel label (default "取消"), then the action label
// (default "确认"; red and semibold when danger). True only when the action was pressed.
QCoro::Task<bool> showJbConfirm(QWidget *context, QString title, QString body, QString action = QString(),
                                QString cancel = QString(), bool danger = false);

// For actions that cannot be undone: a danger confirmation, then "再次确认" with the body
// "确定%s？此操作不能撤销。" (the first title filled in). Action label default "删除". False
// as soon as one answer is not yes, or when the context left the screen meanwhile.
QCoro::Task<bool> confirmTwice(QWidget *context, QString title, QString body, QString action = QString());

template <typename T> struct JbChoice {
    T value{};
    QString label{};
    bool danger = false;
    bool current = false; // the choice in force now, marked
};

// A list of choices with "取消" below; the index of the choice picked, or nothing. The
// choice at `current` (none below 0) is marked as the one in force.
QCoro::Task<std::optional<int>> showJbChoiceIndex(QWidget *context, QList<QPair<QString, bool>> labels, QString title,
                                                  QString body = QString(), int current = -1);

// The picked choice's value, or nothing (cancel, barrier, back).
template <typename T>
QCoro::Task<std::optional<T>> showJbChoices(QWidget *context, QList<JbChoice<T>> choices, QString title,
                                            QString body = QString())
{
    QList<QPair<QString, bool>> labels;
    int current = -1;
    for (const auto &c : choices) {
        if (c.current)
            current = int(labels.size());
        labels.append({c.label, c.danger});
    }
    const std::optional<int> picked = co_await showJbChoiceIndex(context, labels, title, body, current);
    if (!picked || *picked < 0 || *picked >= choices.size())
        co_return std::nullopt;
    co_return choices.at(*picked).value;
}

struct DeleteMessagesChoice {
    bool both = false;    // also for the other side / for everyone
    bool senders = false; // also every message of the chosen senders in the group
    bool operator==(const DeleteMessagesChoice &) const = default;
};

// The delete question with up to two checkbox options (the first starts checked, the
// second unchecked) and "取消" / "删除"; nothing when cancelled.
QCoro::Task<std::optional<DeleteMessagesChoice>> askDeleteMessages(QWidget *context, QString title,
                                                                   std::optional<QString> bothOption,
                                                                   std::optional<QString> sendersOption);

// One reader of a group message for the readers dialog.
struct ReaderEntry {
    QString userID{};
    QString name{};
    QString faceURL{};
    qint64 readAt = 0; // ms since the epoch; 0: unknown
};
// The label of a read time ("" shows none); the caller passes the read-receipt label.
using ReadAtLabel = std::function<QString(qint64)>;

// "谁看过": the first `limit` readers (all when limit is 0 or less), with "…" when some are
// not shown and the count of all of them.
QCoro::Task<void> showReadersDialog(QWidget *context, QList<ReaderEntry> readers, int limit,
                                    ReadAtLabel readAtLabel = {});

// The navigator dialogs open on for a context: its window's page navigator.
Navigator *dialogNavigator(QWidget *context);

} // namespace mv
