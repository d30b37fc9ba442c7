/*
 * Turns a non-text message into an alert line by trying fixed rules and returning at the first
 * match. One process-wide set of callbacks, replaced whole by setAlertLineSources, serves the
 * two-argument overload; the other takes its set from the caller.
 */
#include "ui/kit/alert_line.h"

#include "core/group_notice_texts.h"
#include "core/lang.h"

namespace mv {

namespace {
AlertLineSources &installed()
{
    static AlertLineSources sources;
    return sources;
}
} // namespace

void setAlertLineSources(AlertLineSources sources) { installed() = std::move(sources); }

std::optional<QString> alertCardLine(const TextMessage &m, const QString &userID)
{
    return alertCardLine(m, userID, installed());
}

std::optional<QString> alertCardLine(const TextMessage &m, const QString &userID, const AlertLineSources &s)
{
    // A call always ends here, falling back to the message's text, while a ttl notice with no
    // callback goes on to the later rules.
    if (m.serviceKind() == QLatin1String("call"))
        return s.callPreview ? s.callPreview(m, userID) : m.text();
    if (m.serviceKind() == QLatin1String("ttl") && s.ttlLine)
        return s.ttlLine(m.text());
    if (m.isMedia())
        return m.mediaLabel();
    if (s.groupInvitePreview)
        if (std::optional<QString> line = s.groupInvitePreview(m))
            return line;
    if (s.channelCard)
        if (std::optional<AlertChannel> c = s.channelCard(m))
            return c->isPublic ? L("[公开频道] %s", c->name) : L("[私有频道邀请] %s", c->name);
    if (std::optional<QString> body = groupNoticeBody(m))
        return L("[群公告] %s", *body);
    return std::nullopt;
}

} // namespace mv
