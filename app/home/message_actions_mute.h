#pragma once
// The durations a moderator mutes a member for, and the menu that offers them beside the
// pressed message.

#include <QCoroTask>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace mv {

struct MuteChoice {
    QString label; // source text
    int64_t seconds = 0;
    bool permanent = false;
};

// "10 分钟" … "永久" (946,080,000 s: thirty years of 365 days), in menu order.
const QList<MuteChoice> &muteChoices();

// The duration menu beside the anchor: the chosen seconds, or none when dismissed.
QCoro::Task<std::optional<int64_t>> pickMuteSeconds(QWidget *context, QRectF anchor);

} // namespace mv
