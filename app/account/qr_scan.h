#pragma once
// What the scan page does with a text read from a code: invite links (recognised by
// the invite-link reader installed by the groups area), users and contact cards of
// this application give the page's result; anything else is shown as it stands and
// the same text is then ignored for 3 seconds. Pictures are decoded on a worker.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mv {

// A recognised invite link: "join:" + code, "group:" + code or "expired:".
using InviteReader = std::function<std::optional<QString>(const QString &text)>;
// The invite-link reader (default: the system's own links through mvInviteLink; tests may replace it).
InviteReader &qrInviteReader();

class QrScanFlow : public QObject {
    Q_OBJECT
public:
    // `cardOwner` gives the user ID of a card's owner or throws ChatApiException;
    // `showContent` shows what an outside code holds and completes when closed.
    QrScanFlow(std::function<QCoro::Task<QString>(QString code)> cardOwner,
               std::function<QCoro::Task<void>(QString text)> showContent, QObject *parent = nullptr);

    // Handles one text from the camera or a picture.
    QCoro::Task<void> handle(QString text);
    // Decodes a picked picture and handles what it holds.
    QCoro::Task<void> handlePicture(QByteArray bytes);

    std::optional<QString> result() const { return m_result; }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }

signals:
    // The page closes with this result.
    void finished(const QString &result);
    void errorChanged();

private:
    void finish(const QString &result);
    std::function<QCoro::Task<QString>(QString)> m_cardOwner;
    std::function<QCoro::Task<void>(QString)> m_showContent;
    bool m_busy = false;
    QString m_last;
    int64_t m_ignoreUntil = 0;
    QString m_error;
    std::optional<QString> m_result;
};

} // namespace mv
