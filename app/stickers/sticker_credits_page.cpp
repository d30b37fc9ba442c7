/*
 * Builds a scrolling page that credits the art sets and ends with a note on packs made by users.
 * The constructor makes the shared page frame first, fills a separate body with one card for each
 * entry of artCredits, and then hands that body to the frame's scroll area. A card stacks a name,
 * a wrapped description and a link that opens the address outside the app. Adding an art set takes
 * just one more entry in the list.
 */
#include "stickers/sticker_credits_page.h"

#include "core/lang.h"
#include "stickers/sticker_page_frame.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "stickers/wrapped_text.h"
#include "ui/toolkit/mv_pressable.h"

#include <QDesktopServices>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

// The address of a credit, written out in the accent colour; a tap opens it.
class CreditLink : public MvPressable {
public:
    // The lambda holds its own copy of the address, so it stays valid after the constructor's
    // reference is gone.
    explicit CreditLink(const QString &url)
        : MvPressable([url] { QDesktopServices::openUrl(QUrl(url)); }), m_url(url)
    {
        setLabel(url);
        setObjectName(QStringLiteral("creditLink"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Asks for the full address plus a little slack; when the layout gives less width,
        // paintEvent shortens the text with an ellipsis, while the tap still opens the whole
        // address.
        const QFontMetrics fm(uiFont(13));
        return QSize(fm.horizontalAdvance(m_url) + dpi(4), fm.height() + dpi(4));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool dark = Jb::darkOf(this);
        QFont f = uiFont(13);
        f.setUnderline(isHovered() || hasKeyboardFocus());
        p.setFont(f);
        p.setPen(Jb::accent(dark));
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(m_url, Qt::ElideRight, width()));
    }

private:
    QString m_url;
};

// One art set's card: the name, the description and the link.
class CreditCard : public MvView {
public:
    explicit CreditCard(const ArtCredit &c)
    {
        setAccessibleName(c.name);
        // The layout is installed on the card at once, so the widgets added below become the
        // card's children and are deleted with it.
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(dpi(16), dpi(16), dpi(16), dpi(16));
        column->setSpacing(dpi(6));
        JbTextStyle name;
        name.size = 16;
        name.weight = 600;
        column->addWidget(new JbText(c.name, name));
        JbTextStyle about;
        about.size = 13.5;
        about.lineHeight = 1.45;
        about.colour = [](bool dark) { return Jb::sub(dark); };
        column->addWidget(new WrappedText(c.description, about));
        column->addWidget(new CreditLink(c.url));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        const double r = dp(16);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::card(dark));
        p.drawRoundedRect(QRectF(rect()), r, r);
        if (dark) {
            p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
            p.setBrush(Qt::NoBrush);
            // A 1 px pen is centred on its path, so the half pixel inset keeps the outline inside
            // the card, and the radius shrinks by the same half to follow the card's corners.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        }
    }
};

} // namespace

// The descriptions go through L, while names and addresses are used as written.
QList<ArtCredit> artCredits()
{
    return {
        {QStringLiteral("Microsoft Fluent Emoji"),
         L(QStringLiteral("「3D」开头的官方表情包。Copyright (c) Microsoft Corporation，按 MIT 许可使用。")),
         QStringLiteral("https://github.com/microsoft/fluentui-emoji-animated")},
        {QStringLiteral("Google Noto Emoji Animation"),
         L(QStringLiteral("「Noto」开头的官方表情包。由 Google 制作，按 CC BY 4.0 许可使用，Zindle 把它们转成了表情格式。")),
         QStringLiteral("https://googlefonts.github.io/noto-emoji-animation/")},
    };
}

QString stickerCreditsNote()
{
    return L(QStringLiteral(
        "用户创建和导入的表情包由上传者负责。发现侵权或违规的表情包，请在表情包右上角「举报」，我们会尽快处理。"));
}

StickerCreditsPage::StickerCreditsPage(QWidget *parent) : MvPage(parent)
{
    setObjectName(QStringLiteral("stickerCredits"));
    QScrollArea *scroll = buildStickerPageFrame(this, L(QStringLiteral("来源与授权"))).scroll;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dpi(12), 0, dpi(12), dpi(24));
    column->setSpacing(0);
    for (const ArtCredit &c : artCredits()) {
        column->addSpacing(dpi(12));
        column->addWidget(new CreditCard(c));
    }
    JbTextStyle note;
    note.size = 12.5;
    note.lineHeight = 1.45;
    note.colour = [](bool dark) { return Jb::sub(dark); };
    auto *noteBox = new QWidget;
    auto *noteRow = new QVBoxLayout(noteBox);
    // Together with the body's 12 px margin this sets the note 20 px in from the side, a little
    // further than the cards' edges.
    noteRow->setContentsMargins(dpi(8), dpi(16), dpi(8), 0);
    noteRow->addWidget(new WrappedText(stickerCreditsNote(), note));
    column->addWidget(noteBox);
    // Takes up spare height, so on a tall window the cards stay together at the top instead of
    // spreading out.
    column->addStretch(1);
    replaceStickerPageBody(scroll, body);
}

void StickerCreditsPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv::stickers
