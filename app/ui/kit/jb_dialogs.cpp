/*
 * Builds each modal dialog as a widget, wires its buttons to close the route with a value, then
 * pushes it on the context's navigator and suspends until the route closes. The navigator is
 * looked up first, so without one no widget is created and the caller gets the "no answer" result.
 * Answers travel through finish as a std::any, so the compiler does not tie them to the type the
 * push asks for: keep the two the same when changing either.
 */
#include "ui/kit/jb_dialogs.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/readers_dialog.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QPointer>

namespace mv {

namespace {
const QColor kStandardBarrier(0, 0, 0, 0x8A);
const QColor kDarkBarrier(0, 0, 0, 0x99); // black at alpha 0.6
} // namespace

Navigator *dialogNavigator(QWidget *context)
{
    if (!context)
        return nullptr;
    // The overlay host around the context is asked first; the root lookup serves only contexts
    // that have no host.
    if (OverlayHost *host = OverlayHost::of(context))
        return host->navigator();
    return Navigator::rootOf(context);
}

QCoro::Task<void> showJbNotice(QWidget *context, QString title, QString body)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return;
    auto *dialog = new JbDialog(QStringLiteral("notice"), title, body);
    // The button's callback is stored inside the dialog it closes, so it holds a guarded pointer
    // that turns null once the dialog is destroyed.
    QPointer<JbDialog> d = dialog;
    dialog->addButton(L("知道了"), [d] {
        if (d)
            d->finish();
    });
    co_await nav->push<std::monostate>(dialog, RouteOptions::dialog(kStandardBarrier, false));
}

QCoro::Task<bool> showJbConfirm(QWidget *context, QString title, QString body, QString action, QString cancel,
                                bool danger)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return false;
    // Empty stands for the default label, which lets L run on each call.
    if (action.isEmpty())
        action = L("确认");
    if (cancel.isEmpty())
        cancel = L("取消");
    auto *dialog = new JbDialog(QStringLiteral("confirm"), title, body);
    QPointer<JbDialog> d = dialog;
    // Cancel goes in before the action because defaultButton takes the last button that is not
    // dangerous: the action normally, but cancel when danger is set.
    dialog->addButton(cancel, [d] {
        if (d)
            d->finish(false);
    });
    dialog->addButton(
        action,
        [d] {
            if (d)
                d->finish(true);
        },
        danger);
    // Closing without a value, as by the barrier, gives an empty optional, which counts as no.
    const std::optional<bool> answer = co_await nav->push<bool>(dialog, RouteOptions::dialog(kStandardBarrier, true));
    co_return answer.value_or(false);
}

QCoro::Task<bool> confirmTwice(QWidget *context, QString title, QString body, QString action)
{
    if (action.isEmpty())
        action = L("删除");
    // The strings are copies that live through the suspension, but context is a raw pointer. The
    // guard must exist before the first await and be tested before context is used again.
    CoGuard alive(context);
    const bool first = co_await showJbConfirm(context, title, body, action, QString(), true);
    if (!first || !alive)
        co_return false;
    co_return co_await showJbConfirm(context, L("再次确认"), L("确定%s？此操作不能撤销。", title), action, QString(), true);
}

QCoro::Task<std::optional<int>> showJbChoiceIndex(QWidget *context, QList<QPair<QString, bool>> labels, QString title,
                                                  QString body, int current)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("choices"), title, body);
    dialog->setBodyStyle(16, 1.35);
    QPointer<JbDialog> d = dialog;
    for (int i = 0; i < labels.size(); ++i) {
        // One callback serves both the row's own tap and a script's tap. The index is captured by
        // value, so with three labels the last row still answers 2 after the loop has ended.
        auto pick = [d, i] {
            if (d)
                d->finish(i);
        };
        auto *row = new JbChoiceRow(labels[i].first, labels[i].second, pick);
        row->setCurrent(i == current);
        dialog->addContent(row, labels[i].first, pick);
    }
    dialog->addButton(L("取消"), [d] {
        if (d)
            d->finish();
    });
    co_return co_await nav->push<int>(dialog, RouteOptions::dialog(kStandardBarrier, true));
}

QCoro::Task<std::optional<DeleteMessagesChoice>> askDeleteMessages(QWidget *context, QString title,
                                                                   std::optional<QString> bothOption,
                                                                   std::optional<QString> sendersOption)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("delete"), title, QString());
    QPointer<JbDialog> d = dialog;
    // An option that is not offered leaves its pointer null, which the delete button reads as
    // unticked. With only the senders row shown and ticked, the answer is both = false, senders =
    // true.
    QPointer<JbCheckRow> both, senders;
    if (bothOption) {
        auto *row = new JbCheckRow(*bothOption, true);
        both = row;
        dialog->addContent(row, *bothOption, [row] { row->toggle(); }, true);
    }
    if (sendersOption) {
        auto *row = new JbCheckRow(*sendersOption, false);
        senders = row;
        dialog->addContent(row, *sendersOption, [row] { row->toggle(); }, true);
    }
    dialog->addButton(L("取消"), [d] {
        if (d)
            d->finish();
    });
    dialog->addButton(
        L("删除"),
        [d, both, senders] {
            // The ticks are read only while the dialog exists, and before finish closes it.
            if (!d)
                return;
            DeleteMessagesChoice choice;
            choice.both = both && both->isChecked();
            choice.senders = senders && senders->isChecked();
            d->finish(choice);
        },
        true);
    co_return co_await nav->push<DeleteMessagesChoice>(dialog, RouteOptions::dialog(kDarkBarrier, true));
}

QCoro::Task<void> showReadersDialog(QWidget *context, QList<ReaderEntry> readers, int limit, ReadAtLabel readAtLabel)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return;
    auto *dialog = new ReadersDialog(std::move(readers), limit, std::move(readAtLabel));
    RouteOptions options = RouteOptions::dialog(kDarkBarrier, true);
    // These options are changed before the push: 28 at the sides, 40 above and below.
    options.insets = QMargins(28, 40, 28, 40);
    co_await nav->push<std::monostate>(dialog, options);
}

} // namespace mv
