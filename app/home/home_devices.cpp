// This device in the account's device list, as the settings list shows it (the list and
// its registration are the session's device book).

#include "home/home_page_state.h"

#include "core/lang.h"
#include "services/login_device.h"

namespace mv {

QString HomePageState::deviceSettingsLine() const
{
    const DeviceBook &book = m_account->devices();
    const QString me = book.thisID().value_or(QString());
    const LoginDevice *mine = nullptr;
    qsizetype others = 0;
    for (const Ref<LoginDevice> &d : book.list()) {
        if (d && !me.isEmpty() && d->id == me && !mine)
            mine = d.get();
        else if (d && d->id != me)
            ++others;
    }
    const QString title = mine ? mine->title().trimmed() : QString();
    if (!title.isEmpty() && others > 0)
        return L(QStringLiteral("%s · 另有 %s 台"), title, others);
    if (!title.isEmpty())
        return title;
    if (others > 0)
        return L(QStringLiteral("%s 台设备同时在线"), book.list().size());
    return L(QStringLiteral("当前这台设备"));
}

} // namespace mv
