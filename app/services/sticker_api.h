#pragma once
// The client of the own sticker service: one POST to "/sticker/<operation>" per
// operation, replies read into the sticker records. No state besides the account and no
// retry; failures are the ChatApiException of the own-services call.

#include "core/json_fwd.h"
#include "core/session.h"
#include "services/sticker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace mv {

struct StickerAddParams {
    std::optional<QList<double>> crop; // left, top, width, height (fractions)
    std::optional<double> start;       // seconds
    std::optional<double> length;      // seconds
};

class StickerApi {
public:
    explicit StickerApi(Session session) : m_session(std::move(session)) {}

    const Session &session() const { return m_session; }

    QCoro::Task<json::object> call(QString operation, json::object request, int64_t timeoutMs = 20'000) const;

    QCoro::Task<std::pair<QList<StickerPack>, QList<StickerPack>>> store() const; // featured, official
    QCoro::Task<QList<StickerPack>> packs(QStringList ids) const;
    QCoro::Task<StickerPack> pack(QString packID, QString name = {}) const;
    QCoro::Task<StickerPack> create(QString title) const;
    QCoro::Task<StickerPack> rename(QString packID, QString title) const;
    QCoro::Task<> remove(QString packID) const; // the service's "delete"
    QCoro::Task<StickerPack> add(QString packID, QString src, QString data, QString emoji, StickerAddParams params,
                                 QString overlay) const;
    QCoro::Task<StickerPack> removeSticker(QString packID, QString stickerID) const;
    QCoro::Task<StickerPack> move(QString packID, QString stickerID, int to) const;
    QCoro::Task<StickerPack> setEmoji(QString packID, QString stickerID, QString emoji) const;
    QCoro::Task<StickerMine> install(QString packID) const;
    QCoro::Task<StickerMine> uninstall(QString packID) const;
    QCoro::Task<StickerMine> order(QStringList ids) const;
    QCoro::Task<StickerMine> fav(Sticker sticker, bool on) const;
    QCoro::Task<StickerMine> mine(QStringList recent) const;
    QCoro::Task<> report(QString packID, QString reason) const;
    QCoro::Task<QByteArray> cutout(QString data) const;
    QCoro::Task<StickerImport> importTelegram(QString link) const;
    QCoro::Task<StickerImport> importState(QString job) const;

    // Reply readers.
    static StickerPack packOf(const json::object &reply); // throws ChatApiException when not a pack
    static StickerMine mineOf(const json::object &reply);
    static StickerImport importOf(const json::object &reply);
    static QList<StickerPack> packsOf(const json::value &list);

private:
    Session m_session;
};

} // namespace mv
