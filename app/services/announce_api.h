#pragma once
// The official announcement feed: loaded without a token from the own services, never
// failing (a built-in welcome post stands in), and turned into the messages of the
// announcement account's read-only chat.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// The sender of every announcement message.
inline constexpr char kAnnounceUserID[] = "zindle-official";

struct AnnouncePost {
    QString id;
    QString text;
    QString image; // picture URL; empty for none
    int64_t width = 0;
    int64_t height = 0;
    int64_t time = 0; // epoch ms; 0 when unknown

    bool operator==(const AnnouncePost &) const = default;
};

class AnnounceApi {
public:
    AnnounceApi() = delete;

    // The current announcements in the service's order; the welcome post on any failure.
    static QCoro::Task<QList<AnnouncePost>> load();
    // The one built-in welcome post.
    static QList<AnnouncePost> fallback();
    // The announcements as messages of the announcement account, oldest first.
    static QList<TextMessage> toMessages(const QList<AnnouncePost> &posts);
};

// The text of one announcement object in the best language for the interface.
QString pickAnnounceText(const json::object &item);

} // namespace mv
