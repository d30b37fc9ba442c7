/*
 * Builds the menu of mute durations from one fixed list and gives back the seconds of the chosen
 * row.
 */
#include "home/message_actions_mute.h"

#include "core/lang.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"

#include <QLabel>
#include <QWidget>

namespace mv {

const QList<MuteChoice> &muteChoices()
{
    // The seconds are what the menu returns, for example one week as 7 * 86,400 = 604,800. The
    // permanent choice is also a plain number of seconds; its flag only changes how the row looks.
    static const QList<MuteChoice> choices{
        {QStringLiteral("10 分钟"), 600},       {QStringLiteral("1 小时"), 3'600},    {QStringLiteral("4 小时"), 14'400},
        {QStringLiteral("24 小时"), 86'400},    {QStringLiteral("1 周"), 604'800},
        {QStringLiteral("永久"), 946'080'000, true},
    };
    return choices;
}

namespace {

QList<QWidget *> muteEntries()
{
    QList<QWidget *> rows;
    auto *caption = new QLabel(L(QStringLiteral("禁言时长")));
    caption->setContentsMargins(14, 6, 14, 6);
    QFont f = caption->font();
    f.setPixelSize(13);
    caption->setFont(f);
    caption->setStyleSheet(QStringLiteral("color:%1;").arg(Jb::sub(false).name()));
    rows << caption;
    for (const MuteChoice &c : muteChoices())
        rows << JbMenuAction::returning(c.permanent ? JbIcon::Block : JbIcon::Timer, L(c.label), c.seconds, c.permanent);
    return rows;
}

} // namespace

QCoro::Task<std::optional<int64_t>> pickMuteSeconds(QWidget *context, QRectF anchor)
{
    // The caption is a plain label, so only the duration rows can supply a value.
    const QList<QWidget *> rows = muteEntries();
    co_return co_await showAnchoredMenu<int64_t>(context, anchor, rows);
}

} // namespace mv
