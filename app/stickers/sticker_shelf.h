#pragma once
// The account's sticker cache: the installed packs in the user's order with their
// stickers, the favourites, the recently sent stickers and the packs the user made. It
// starts from what the settings store kept for the account and follows the sticker
// service through a throttled sync; a service reply is applied only when it is not older
// than one already applied. Owned by the account's session (a new token makes a new
// shelf); observers follow `changed`. No widgets here.

#include "core/async.h"
#include "core/session.h"
#include "services/sticker.h"
#include "services/sticker_api.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace mv {

class StickerShelf : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentMax = 30;
    static constexpr int kMatchMax = 30;
    static constexpr int kFetchBatch = 50;
    static constexpr int64_t kSyncPauseUs = 30'000'000;

    explicit StickerShelf(Session session, QObject *parent = nullptr);
    ~StickerShelf() override;

    const Session &session() const { return m_api.session(); }
    const StickerApi &api() const { return m_api; }
    const QList<StickerPack> &packs() const { return m_packs; }
    const QList<Sticker> &favs() const { return m_favs; }
    const QList<Sticker> &recent() const { return m_recent; }
    const QStringList &owned() const { return m_owned; }
    bool ready() const { return m_ready; }
    int64_t ver() const { return m_ver; }

    // The settings key of the account's stored shelf.
    static QString storageKey(const QString &userID);

    // Reads what was stored, then starts a sync (not awaited).
    void load();
    // Completes when the sync the call joined or queued has ended; never fails. Unforced
    // calls within 30 s of a successful sync ask nothing; a forced call runs after the
    // one under way, never beside it.
    QCoro::Task<> sync(bool force = false);
    // Applies the account state a service reply carried (the newest version wins).
    QCoro::Task<> apply(StickerMine mine);

    bool isFav(const Sticker &sticker) const;
    // Adds or removes a favourite at once, then tells the service; its failure reaches the caller.
    QCoro::Task<> toggleFav(Sticker sticker);
    // The sticker was sent: first among the recent ones.
    void used(const Sticker &sticker);
    bool has(const QString &packID) const;
    void replace(const StickerPack &pack);
    QCoro::Task<> install(StickerPack pack);
    QCoro::Task<> uninstall(QString packID);
    QCoro::Task<> reorder(QStringList ids);
    void forget(const QString &packID);
    void clearRecent();
    // Stickers for a typed emoji: recent, favourites, then the packs; at most 30.
    QList<Sticker> matching(const QString &text) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runAfter(std::shared_ptr<SharedResult<>> before, std::shared_ptr<SharedResult<>> run);
    QCoro::Task<> runSync();
    void save() const;

    StickerApi m_api;
    QList<StickerPack> m_packs;
    QList<Sticker> m_favs;
    QStringList m_owned;
    QList<Sticker> m_recent;
    bool m_ready = false;
    int64_t m_ver = -1;
    int64_t m_newestVer = -1;
    std::shared_ptr<SharedResult<>> m_running;
    int64_t m_lastSyncUs = 0;
};

} // namespace mv
