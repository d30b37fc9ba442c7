#pragma once
// MomentsApi: the client of the moments service for one signed-in account. Each
// operation is one request under the moments root (a GET with query parameters
// for reads, a POST with a JSON body for changes) and gives the reply's data
// object read as a moments record. The reply is judged by its JSON alone, never
// by the HTTP status; every failure is a ChatApiException. Every ID placed in a
// path is percent-encoded as one path segment. No caches, no timers, no
// retries.

#include "core/json_fwd.h"
#include "core/session.h"
#include "services/moments_records.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

inline constexpr int64_t kMomentsTimeoutMs = 15'000;
inline constexpr int64_t kMomentsCreateTimeoutMs = 30'000;

class MomentsApi {
public:
    explicit MomentsApi(Session session) : m_session(std::move(session)) {}
    const Session &session() const { return m_session; }

    // ---- transport ----
    // Entries with an empty value are left out; no "?" when none remain.
    QCoro::Task<json::object> get(QString path, QMap<QString, QString> query = {});
    QCoro::Task<json::object> postJson(QString path, json::object body, int64_t timeoutMs = kMomentsTimeoutMs);
    // An ID as one path segment: "/", "?", "%" and ".." never change the path.
    static QString segment(const QString &id);

    // ---- operations ----
    QCoro::Task<MomentBadge> badge();
    QCoro::Task<MomentPage> feed(QString cursor);
    QCoro::Task<MomentPage> user(QString userID, QString cursor);
    QCoro::Task<Moment> post(QString postID);
    QCoro::Task<Moment> create(json::object body);
    QCoro::Task<Moment> comment(QString postID, QString text, QString replyTo = {});
    QCoro::Task<Moment> like(QString postID, bool like);
    QCoro::Task<void> remove(QString postID); // the service's "delete"
    QCoro::Task<std::optional<Moment>> deleteComment(QString commentID);
    QCoro::Task<void> report(QString commentID, QString postID, QString reason);
    QCoro::Task<MomentPrefs> prefs();
    QCoro::Task<MomentPrefs> setPrefs(json::object prefs);
    QCoro::Task<QList<MomentTag>> tags();
    QCoro::Task<QList<MomentTag>> saveTag(QString id, QStringList members, QString name);
    QCoro::Task<QList<MomentTag>> deleteTag(QString id);
    // (cursor of the next page, the notices)
    QCoro::Task<std::pair<QString, QList<MomentNotice>>> inbox(QString cursor);
    QCoro::Task<void> readInbox();
    QCoro::Task<void> seen();
    QCoro::Task<QStringList> thumbs(QString userID);
    QCoro::Task<std::optional<MomentLink>> link(QString url);

private:
    Session m_session;
};

} // namespace mv
