#pragma once
// Waiting on a messenger pair instead of on the clock: both sides of a pair deliver in
// the order things were sent, so a message that comes back answered shows that all
// that was queued before it, in either direction, has been delivered.

#include "embed/binary_messenger.h"

#include "wait_until.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace zt {

// Sends a message on a channel nobody serves (answered "not implemented") from `from`
// and waits for the answer.
inline bool roundTrip(embed::BinaryMessenger *from)
{
    auto answered = std::make_shared<bool>(false);
    from->send(QStringLiteral("test/nobody"), QByteArray(), [answered](const QByteArray &) { *answered = true; });
    return waitUntil([&answered] { return *answered; }, 10'000);
}

} // namespace zt
