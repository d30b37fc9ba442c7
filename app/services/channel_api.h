#pragma once
// The channel service's client for one signed-in account: every operation is one JSON POST
// to "/channel/<operation>" through the own-services transport. It keeps nothing but the
// account; the channel book keeps the store and runs the sync.

#include "core/json_fwd.h"
#include "core/session.h"
#include "services/channel_info.h"
#include "services/channel_records.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <utility>

namespace mv {

// What a media post carries besides its text.
struct ChannelMedia {
    QString url{};
    QString name{};
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t width = 0;
    int64_t height = 0;
    QString albumID{};
    int64_t albumIndex = 0;
    int64_t albumCount = 0;
};

class ChannelApi {
public:
    explicit ChannelApi(Session session) : m_session(std::move(session)) {}
    virtual ~ChannelApi() = default;

    const Session &session() const { return m_session; }

    // The one transport step: the reply's data object (empty when it has none).
    virtual QCoro::Task<json::object> call(QString operation, json::object body);

    QCoro::Task<ChannelSync> sync(QMap<QString, int64_t> vers);
    QCoro::Task<ChannelPage> posts(QString channelID, int64_t before = 0);
    QCoro::Task<ChannelPage> around(QString channelID, int64_t seq);
    QCoro::Task<ChannelInfo> info(QString channelID = {}, QString invite = {});
    QCoro::Task<ChannelInfo> join(QString channelID);
    QCoro::Task<> leave(QString channelID);
    QCoro::Task<> dismiss(QString channelID);
    QCoro::Task<> read(QString channelID, int64_t seq);
    QCoro::Task<> mute(QString channelID, bool muted);
    // kind "text" sends no media; an album only with an ID and more than one item.
    QCoro::Task<ChannelPost> post(QString channelID, QString cid, QString kind, QString text, ChannelMedia media = {});
    QCoro::Task<ChannelPost> edit(QString channelID, int64_t seq, QString text);
    // The seqs the service deleted.
    QCoro::Task<QList<int64_t>> remove(QString channelID, QList<int64_t> seqs);
    // seq 0 takes the pin off.
    QCoro::Task<ChannelInfo> pin(QString channelID, int64_t seq);
    QCoro::Task<ChannelPost> react(QString channelID, int64_t seq, QString emoji);
    // seen: posts that came into view; seqs: posts whose counts are wanted.
    QCoro::Task<QMap<int64_t, int64_t>> views(QString channelID, QList<int64_t> seen = {}, QList<int64_t> seqs = {});
    QCoro::Task<> report(QString channelID, int64_t seq, QString reason);
    QCoro::Task<ChannelInfo> create(QString name, QString about, bool isPublic);
    QCoro::Task<ChannelInfo> update(QString channelID, json::object changes);
    QCoro::Task<ChannelInfo> resetInvite(QString channelID);
    QCoro::Task<std::pair<QList<ChannelSubscriber>, int64_t>> subscribers(QString channelID, int64_t page);
    QCoro::Task<QList<ChannelSubscriber>> removed(QString channelID);
    QCoro::Task<> removeSubscriber(QString channelID, QString userID);
    QCoro::Task<> letBack(QString channelID, QString userID);

    // Reply readers (lenient, never raising).
    static ChannelSync syncOf(const json::object &data);
    static QList<int64_t> seqsOf(const json::value &list);
    static QMap<int64_t, int64_t> viewsOf(const json::value &views);
    static json::object postBody(const QString &channelID, const QString &cid, const QString &kind,
                                 const QString &text, const ChannelMedia &media);

private:
    // call() with the operation named by a literal (named here, outside the awaited
    // expression).
    QCoro::Task<json::object> run(const char *operation, json::object body);

    Session m_session;
};

} // namespace mv
