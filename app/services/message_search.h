#pragma once
// The server-side search over the signed-in user's messages: one search in all
// conversations or in one, page by page towards older messages.

#include "core/json_fwd.h"
#include "core/session.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// One found message.
struct MessageHit {
    QString conversationID;
    QString clientMsgID;
    int64_t seq = 0;
    QString sendID;
    int64_t sendTime = 0; // epoch ms
    QString kind = QStringLiteral("text"); // "image", "video", "file"; anything else is text
    QString text;                          // the message text, or the file name of a file

    static MessageHit fromJson(const json::object &o);
    // The hit as one line ("[图片] caption", "[文件] name", or the text).
    QString line() const;

    bool operator==(const MessageHit &) const = default;
};

struct MessageHits {
    QList<MessageHit> hits; // in reply order (newest first)
    bool more = false;      // older hits exist
};

class MessageSearch {
public:
    explicit MessageSearch(Session session) : m_session(std::move(session)) {}

    // Hits of the query, in every conversation or in one (conversationID), older than
    // `before` (the oldest sendTime already shown; 0 for the newest). Raises
    // ChatApiException on failure.
    QCoro::Task<MessageHits> find(QString query, QString conversationID = {}, int64_t before = 0) const;

private:
    Session m_session;
};

} // namespace mv
