/*
 * Builds a two-field dialog whose buttons end it through finish(), and shows it on the navigator
 * found from the context. The value given to finish() becomes the result of the awaited push, so
 * the save step alone decides what the caller receives.
 */
#include "pages/channels/channel_profile_dialog.h"

#include "core/lang.h"
#include "pages/channels/create_channel_page.h"
#include "pages/settings/profile_field.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>

namespace mv {

JbDialog *makeChannelProfileDialog(const QString &name, const QString &about)
{
    auto *dialog = new JbDialog(QStringLiteral("channelProfile"), L(QStringLiteral("名称和简介")), QString());
    dialog->setMaximumWidth(dpi(380));
    auto *nameField = new ProfileField(L(QStringLiteral("频道名称")), QString(), name, 1, kChannelNameMax);
    nameField->setObjectName(QStringLiteral("channelName"));
    auto *aboutField = new ProfileField(L(QStringLiteral("简介")), QString(), about, 5, kChannelAboutMax);
    aboutField->setObjectName(QStringLiteral("channelAbout"));
    dialog->addContent(nameField);
    dialog->addContent(aboutField);
    // The button handlers hold guarded pointers, so they do nothing once the dialog or a field is
    // gone.
    const QPointer<JbDialog> d = dialog;
    const QPointer<ProfileField> n = nameField;
    const QPointer<ProfileField> a = aboutField;
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    dialog->addButton(L(QStringLiteral("保存")), [d, n, a] {
        if (!d || !n || !a)
            return;
        const QString trimmed = n->text().trimmed();
        // The test follows the trim, so a name of spaces counts as empty. Returning without
        // finish() leaves the dialog open with its text.
        if (trimmed.isEmpty()) {
            showCenterToast(d, L(QStringLiteral("请填写频道名称")));
            return;
        }
        // The about text may be empty; only the name is required.
        d->finish(ChannelProfileAnswer{trimmed, a->text().trimmed()});
    });
    return dialog;
}

// The strings are taken by value, so the coroutine keeps its own copies whatever the caller does
// with its own.
QCoro::Task<std::optional<ChannelProfileAnswer>> showChannelProfileDialog(QWidget *context, QString name, QString about)
{
    Navigator *nav = dialogNavigator(context);
    // Checked before the dialog is made, as without a navigator nothing would take ownership of
    // it. The caller sees the same empty answer as for a cancel.
    if (!nav)
        co_return std::nullopt;
    JbDialog *dialog = makeChannelProfileDialog(name, about);
    co_return co_await nav->push<ChannelProfileAnswer>(dialog, RouteOptions::dialog());
}

} // namespace mv
