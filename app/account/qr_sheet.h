#pragma once
// The QR card of a user, a group or a channel, shown as a sheet: a white card with the
// application's mark and name, the title, the code of the link (error correction level
// H) and, for a user, the public ID; under it the save button and the copy button.
// Saving goes through the program's save dialog as "Zindle-<ID>.png" (a user) or
// "Zindle-channel.png" (a group or channel); copying puts the card picture on the
// clipboard. The picture is the card alone at three times its size.

#include "account/qr_button.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

class SocialApi;
class QrButton;

class QrSheet : public MvView {
    Q_OBJECT
public:
    struct Card {
        QString userID;   // user cards; empty otherwise
        QString title;    // under the product name; may be empty
        QString link;     // group and channel cards; empty for user cards
        QString subtitle; // group and channel cards: the kind label under the code
    };
    // `customIdOf` gives the user's custom ID ("" for none) with a fresh read; user
    // cards only.
    QrSheet(Card card, std::function<QCoro::Task<QString>(QString userID)> customIdOf, QWidget *parent = nullptr);

    // The link the code holds, once known.
    std::optional<QString> link() const { return m_link; }
    QString shownId() const { return m_shownId; }
    bool saving() const { return m_saving; }
    bool userCard() const { return !m_card.userID.isEmpty(); }
    // The file name a save suggests.
    QString fileName() const;
    // The card alone, painted at `scale` times its logical size.
    QImage cardPicture(double scale = 3.0) const;
    QrButton *saveButton() const { return m_save; }
    QrButton *copyButton() const { return m_copy; }

    // The buttons' work, awaitable (tests).
    QCoro::Task<void> save();
    void copy();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    QCoro::Task<void> load(std::function<QCoro::Task<QString>(QString)> customIdOf);
    QSizeF cardSize() const; // logical
    QRectF cardRect() const; // widget pixels
    void paintCard(QPainter &p, double scale) const;
    void refresh();

    Card m_card;
    std::optional<QString> m_link;
    QString m_shownId;
    bool m_saving = false;
    QrButton *m_save;
    QrButton *m_copy;
    mutable QImage m_code; // the code of m_link, made once
};

// Opens the QR card of a user; completes when the sheet closes.
QCoro::Task<void> showUserQr(QWidget *context, SocialApi &social, QString displayName, QString userID);
// Opens the QR card of a group or channel link; completes when the sheet closes.
QCoro::Task<void> showChannelQr(QWidget *context, QString kindLabel, QString link, QString title);

} // namespace mv
