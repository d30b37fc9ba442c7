/*
 * Decides what a scanned text means and drives the scan page through signals. A text is tried as
 * an invite link, then a user ID, then a contact card; what matches none goes to m_showContent.
 * Pictures are decoded first and then take the same path through handle. m_busy admits one text at
 * a time, and m_last with m_ignoreUntil holds back repeats.
 */
#include "account/qr_scan.h"

#include "services/cards.h"

#include "account/own_ids.h"
#include "account/qr_code.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/lang.h"

namespace mv {

namespace {

// The system's own invite links: "join:" + code for a channel, "group:" + code for a
// group, "expired:" for a channel link that no longer serves as an invite.
std::optional<QString> readOwnInvite(const QString &text)
{
    const std::optional<InviteLink> link = mvInviteLink(text);
    if (!link)
        return std::nullopt;
    if (link->kind == QLatin1String("expired"))
        return QStringLiteral("expired:");
    if (link->kind == QLatin1String("group"))
        return QStringLiteral("group:") + link->code;
    return QStringLiteral("join:") + link->code;
}

} // namespace

InviteReader &qrInviteReader()
{
    // One reader for the whole process, returned by reference so that assigning to it replaces it;
    // an empty function makes handle skip the invite step.
    static InviteReader reader = readOwnInvite;
    return reader;
}

QrScanFlow::QrScanFlow(std::function<QCoro::Task<QString>(QString)> cardOwner,
                       std::function<QCoro::Task<void>(QString)> showContent, QObject *parent)
    : QObject(parent), m_cardOwner(std::move(cardOwner)), m_showContent(std::move(showContent))
{
}

void QrScanFlow::finish(const QString &result)
{
    // m_busy stays set on this path, so texts arriving after a result are dropped.
    m_result = result;
    emit finished(result);
}

QCoro::Task<void> QrScanFlow::handle(QString text)
{
    if (m_busy || text.trimmed().isEmpty())
        co_return;
    if (text == m_last && nowMs() < m_ignoreUntil)
        co_return;
    m_busy = true;
    if (const InviteReader &invite = qrInviteReader()) {
        if (const std::optional<QString> link = invite(text)) {
            finish(*link);
            co_return;
        }
    }
    if (const std::optional<QString> id = mvQrUserID(text)) {
        finish(*id);
        co_return;
    }
    // The flow may be destroyed during an await below, so members are touched afterwards only if
    // this guard still holds.
    CoGuard alive(this);
    if (const std::optional<QString> card = mvCardCode(text)) {
        m_error.clear();
        emit errorChanged();
        try {
            const QString owner = co_await m_cardOwner(*card);
            if (alive)
                finish(owner);
            co_return;
        } catch (const ChatApiException &e) {
            if (!alive)
                co_return;
            m_error = e.message;
        }
        emit errorChanged();
        m_last = text;
        m_ignoreUntil = nowMs() + 3000;
        m_busy = false;
        co_return;
    }
    m_error.clear();
    emit errorChanged();
    m_last = text;
    if (m_showContent)
        co_await m_showContent(text);
    if (!alive)
        co_return;
    // Counted from the closing, not the scan: a sheet closed at 10000 ms blocks the same text
    // until 13000, while a different text is handled at once.
    m_ignoreUntil = nowMs() + 3000;
    m_busy = false;
}

QCoro::Task<void> QrScanFlow::handlePicture(QByteArray bytes)
{
    CoGuard alive(this);
    m_error.clear();
    emit errorChanged();
    const std::optional<QString> text = co_await decodeQrPicture(std::move(bytes));
    if (!alive)
        co_return;
    if (!text) {
        m_error = L(QStringLiteral("图片里没有找到二维码"));
        emit errorChanged();
        co_return;
    }
    m_last.clear(); // the same picture twice is handled twice
    co_await handle(*text);
}

} // namespace mv
