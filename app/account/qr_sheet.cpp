/*
 * Paints a QR card with two buttons under it and turns the same drawing into the picture that is
 * saved or copied. The link comes with the card data, or load() derives it after asking for a
 * custom ID. Until m_link has a value the buttons are inactive, save() and copy() return at once,
 * and an arc stands where the code will be. paintCard() serves both the screen and the picture,
 * and its vertical steps must agree with cardSize(). The functions at the end build a sheet and
 * hand it to the root navigator.
 */
#include "account/qr_sheet.h"

#include "account/own_ids.h"
#include "account/qr_code.h"
#include "bridge/bridge.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/social_api.h"
#include "ui/kit/mv_logo.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace mv {
namespace {

// The card's measures, logical px.
constexpr double kCardWidth = 300;
constexpr double kCardPad = 28;
constexpr double kPadBottom = 24;
constexpr double kLogo = 44;
constexpr double kCode = 220;
constexpr double kButton = 48;
constexpr double kCardGap = 14;
constexpr double kShadow = 24; // room around the card for its shadow

const QColor kBlue(0x1A73C7);
const QColor kGreyText(0x5B6B7C);
const QColor kCaption(0x8AA0B5);
const QColor kIdInk(0x17324D);

// A line of text in logical px (uiFont sizes carry the screen scale).
double textHeight(const QFont &font) { return QFontMetricsF(font).height() / UiEnv::instance().scale(); }

QFont nameFont() { return uiFont(22, 800, 0.4); }
QFont titleFont() { return uiFont(15); }
QFont subtitleFont() { return uiFont(14, 600); }
QFont captionFont() { return uiFont(12, 600); }
QFont idFont() { return uiFont(20, 800, 0.6); }

// Fonts at an absolute pixel size for the capture (the screen scale does not apply).
QFont scaled(QFont font, double factor)
{
    // Clamped to 1 because Qt rejects a pixel size of zero or less. With a screen scale of 2 and a
    // capture at 3, the factor is 1.5, so a 44 px font becomes 66 px.
    font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * factor);
    return font;
}

} // namespace

// A card with a link can show its code at once; otherwise load() is started last. A QCoro task
// runs straight away up to its first suspension, so load() may reach refresh() before this
// constructor ends, and both buttons must exist by then.
QrSheet::QrSheet(Card card, std::function<QCoro::Task<QString>(QString)> customIdOf, QWidget *parent)
    : MvView(parent), m_card(std::move(card))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("qr code"));
    m_save = new QrButton(QrButton::Look::filled, L(QStringLiteral("保存到手机")), [this] { startDetached(save()); }, this);
    m_copy = new QrButton(QrButton::Look::outlined, L(QStringLiteral("复制")), [this] { copy(); }, this);
    if (!m_card.link.isEmpty())
        m_link = m_card.link;
    refresh();
    if (!m_link)
        startDetached(load(std::move(customIdOf)));
}

// The callback is taken by value so that it lives in the coroutine frame, with its captures, for
// as long as the read is suspended.
QCoro::Task<void> QrSheet::load(std::function<QCoro::Task<QString>(QString)> customIdOf)
{
    // Made before the first suspension: the sheet may be closed and destroyed while the read runs,
    // so no member is touched after it until the guard has been tested.
    CoGuard alive(this);
    QString custom;
    try {
        if (customIdOf)
            custom = co_await customIdOf(m_card.userID);
    } catch (const std::exception &) {
        custom.clear(); // the user ID serves
    }
    if (!alive)
        co_return;
    m_shownId = mvPublicId(custom, m_card.userID);
    m_link = mvUserLink(m_shownId);
    // paintCard() checks the cached picture for its size, not for the link it holds, so a change
    // of link has to drop it here.
    m_code = QImage();
    refresh();
}

// save() gets here for a user card once m_link is set, and load() sets m_shownId just before
// m_link, so the name then carries the ID.
QString QrSheet::fileName() const
{
    if (!userCard())
        return QStringLiteral("Zindle-channel.png");
    // The ID is a custom ID or a user ID (letters and digits); anything else is made safe.
    QString id = m_shownId;
    // The 0x80 bound is needed because isLetterOrNumber() also accepts letters outside ASCII. An
    // ID "ab.c/1" gives "Zindle-ab_c_1.png".
    for (QChar &c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return QStringLiteral("Zindle-") + id + QStringLiteral(".png");
}

// Derives the button states from m_saving and m_link, so it must run after either of them changes.
// Copying stays possible while a save is under way.
void QrSheet::refresh()
{
    m_save->setText(m_saving ? L(QStringLiteral("保存中")) : L(QStringLiteral("保存到手机")));
    m_save->setActive(!m_saving && m_link.has_value());
    m_copy->setActive(m_link.has_value());
    update();
}

void QrSheet::envChanged(int changes)
{
    if (changes & UiChangeLang) {
        m_copy->setText(L(QStringLiteral("复制")));
        refresh();
    }
    // The new environment may bring another scale or other fonts, so the cached code is dropped
    // and the buttons are placed again by a direct call: Qt sends no resize event when the size
    // stays the same. resizeEvent() ignores its argument, so null will do.
    m_code = QImage();
    updateGeometry();
    resizeEvent(nullptr);
}

// Adds up the same steps that paintCard() takes downwards; a gap changed in one must be changed in
// the other, or the content no longer fits the white shape. The fixed parts are 28 + 44 + 10 + 18
// + 220 + 14 + 24 = 358, plus the text lines. A user card with a title adds gaps of 4 and 2 and
// four line heights.
QSizeF QrSheet::cardSize() const
{
    double h = kCardPad + kLogo + 10 + textHeight(nameFont());
    if (!m_card.title.trimmed().isEmpty())
        h += 4 + textHeight(titleFont());
    h += 18 + kCode + 14;
    if (userCard())
        h += textHeight(captionFont()) + 2 + textHeight(idFont());
    else
        h += textHeight(subtitleFont());
    h += kPadBottom;
    return QSizeF(kCardWidth, h);
}

// Leaves the shadow room on all four sides: the width is 300 + 2 × 24 = 348 logical px, and the
// height is the card plus 14 + 48 + 48 = 110.
QSize QrSheet::sizeHint() const
{
    const QSizeF card = cardSize();
    return QSize(dpi(kCardWidth + 2 * kShadow), int(dp(card.height() + kCardGap + kButton + 2 * kShadow)));
}

// Centred across the widget but fixed to the top margin, so extra width is shared by both sides
// and extra height stays below the buttons.
QRectF QrSheet::cardRect() const
{
    const QSizeF card = cardSize();
    return QRectF((width() - dp(card.width())) / 2, dp(kShadow), dp(card.width()), dp(card.height()));
}

// The two buttons share the card's width with a gap of 10: (300 − 10) / 2 = 145 logical px each,
// copy on the left and save on the right.
void QrSheet::resizeEvent(QResizeEvent *)
{
    const QRectF card = cardRect();
    const double gap = dp(10);
    const double w = (card.width() - gap) / 2;
    const int y = int(card.bottom() + dp(kCardGap));
    m_save->setGeometry(int(card.left() + w + gap), y, int(w), dpi(kButton));
    m_copy->setGeometry(int(card.left()), y, int(w), dpi(kButton));
}

// Draws from the painter's origin, so the caller moves the painter to where the card belongs.
// Although const, it may fill the mutable m_code.
void QrSheet::paintCard(QPainter &p, double scale) const
{
    // Logical measures times `scale`; fonts from uiFont are already at the screen scale,
    // so they are brought to `scale` as well.
    const double fontFactor = scale / UiEnv::instance().scale();
    const QSizeF card = cardSize();
    const double w = card.width() * scale;
    const double cx = w / 2;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, card.height() * scale), 28 * scale, 28 * scale);
    p.fillPath(shape, Qt::white);

    double y = kCardPad * scale;
    MvLogo::paint(p, QRectF(cx - kLogo * scale / 2, y, kLogo * scale, kLogo * scale));
    y += (kLogo + 10) * scale;
    // Draws one centred line and moves y below it, so the order of the calls is the order on the
    // card. The font is scaled before it is measured. Text is cut with an ellipsis at 300 − 2 × 28
    // = 244 logical px, while its box is 272 wide, which leaves slack on both sides.
    auto line = [&](const QString &text, QFont font, const QColor &colour, double before) {
        font = scaled(font, fontFactor);
        y += before * scale;
        const double h = QFontMetricsF(font).height();
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(kCardPad * scale / 2, y, w - kCardPad * scale, h), Qt::AlignHCenter | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(text, Qt::ElideRight, w - 2 * kCardPad * scale));
        y += h;
    };
    line(QStringLiteral("Zindle"), nameFont(), kBlue, 0);
    if (!m_card.title.trimmed().isEmpty())
        line(m_card.title.trimmed(), titleFont(), kGreyText, 4);
    y += 18 * scale;
    const QRectF code(cx - kCode * scale / 2, y, kCode * scale, kCode * scale);
    if (m_link) {
        // The code is made again when there is none or when the cached one is narrower than its
        // box; a wider one is reused and scaled down by drawImage().
        if (m_code.isNull() || m_code.width() < int(code.width()))
            m_code = qrPicture(*m_link, int(std::ceil(code.width())), int(std::lround(10 * scale)));
        p.drawImage(code, m_code);
    } else {
        // Qt counts arc angles in sixteenths of a degree: this one starts at the top and covers
        // three quarters of a circle.
        p.setPen(QPen(kBlue, 3 * scale, Qt::SolidLine, Qt::RoundCap));
        const double r = 16 * scale;
        p.drawArc(QRectF(code.center().x() - r, code.center().y() - r, 2 * r, 2 * r), 90 * 16, 270 * 16);
    }
    // The full code box is counted even when the arc was drawn, so the lines below do not move
    // when the link arrives.
    y += (kCode + 14) * scale;
    if (userCard()) {
        line(L(QStringLiteral("用户 ID")), captionFont(), kCaption, 0);
        line(m_shownId, idFont(), kIdInk, 2);
    } else {
        line(m_card.subtitle, subtitleFont(), kGreyText, 0);
    }
}

void QrSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF card = cardRect();
    p.setRenderHint(QPainter::Antialiasing);
    // Soft shadow: black 20 %, 10 px down, 24 px blur (drawn as fading rings).
    const double blur = dp(24);
    // Goes from the widest ring to the narrowest, so the overlaps add up towards the card. At i =
    // 8 the ring reaches 12 logical px beyond each side with an alpha that truncates to 0; at i =
    // 1 it reaches 1.5 px with an alpha of 6.
    for (int i = 8; i >= 1; --i) {
        const double spread = blur * i / 8.0;
        QColor c(0, 0, 0, int(0.2 * 255 / 8.0 * (1.0 - (i - 1) / 8.0)));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(card.translated(0, dp(10)).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          dp(28) + spread / 2, dp(28) + spread / 2);
    }
    p.translate(card.topLeft());
    paintCard(p, UiEnv::instance().scale());
}

QImage QrSheet::cardPicture(double scale) const
{
    const QSizeF card = cardSize();
    // Rounded up so that a fractional height loses no row; at scale 3 the width is 900 px. The
    // alpha format keeps the area outside the rounded corners transparent.
    QImage image(QSize(int(std::ceil(card.width() * scale)), int(std::ceil(card.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The screen's code is set aside and put back afterwards, otherwise the next repaint would
    // find the larger capture code (660 px at scale 3) and shrink it.
    const QImage code = m_code;
    m_code = QImage(); // drawn afresh at this size
    paintCard(p, scale);
    p.end();
    m_code = code;
    return image;
}

QCoro::Task<void> QrSheet::save()
{
    // A second call during a save does nothing, and without a link there is no code to put in the
    // picture.
    if (m_saving || !m_link)
        co_return;
    m_saving = true;
    refresh();
    CoGuard alive(this);
    QString toast;
    try {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The picture is encoded before the first suspension, so it shows the card as it was when
        // the save began. A failed encoding is thrown into the handler below and ends in the same
        // toast as a failed save.
        if (!cardPicture(3.0).save(&buffer, "PNG") || png.isEmpty())
            throw std::runtime_error("the card could not be encoded");
        const SaveMediaReply reply = co_await bridgeSaveMediaBytes(png, QStringLiteral("image"), fileName());
        switch (reply.outcome) {
        case SaveMediaReply::Outcome::Saved:
            toast = L(QStringLiteral("已保存"));
            break;
        // The user's own cancel leaves the toast empty, so nothing is announced.
        case SaveMediaReply::Outcome::Cancelled:
            break;
        case SaveMediaReply::Outcome::Failed:
        case SaveMediaReply::Outcome::NotImplemented:
            toast = L(QStringLiteral("保存没有成功"));
            break;
        }
    } catch (const std::exception &) {
        toast = L(QStringLiteral("保存没有成功"));
    }
    if (!alive)
        co_return;
    // Reached after success, cancel and failure alike, since the handler above does not return;
    // otherwise the button would stay on its saving label.
    m_saving = false;
    refresh();
    if (!toast.isEmpty())
        showCenterToast(this, toast);
}

void QrSheet::copy()
{
    if (!m_link)
        return;
    QGuiApplication::clipboard()->setImage(cardPicture(3.0));
    showCenterToast(this, L(QStringLiteral("已复制")));
}

namespace {

// Takes over the sheet, which has no parent yet: it goes to the navigator, or is deleted here when
// there is none to take it.
QCoro::Task<void> showSheet(QWidget *context, QrSheet *sheet)
{
    Navigator *nav = Navigator::rootOf(context);
    if (!nav) {
        delete sheet;
        co_return;
    }
    RouteOptions options = RouteOptions::sheet();
    options.insets = QMargins(0, 24, 0, 16);
    co_await nav->push<bool>(sheet, options);
}

// The user's custom ID with a fresh read ("" for none).
QCoro::Task<QString> customIdOf(SocialApi *client, QString userID)
{
    // The list is built in its own statement: GCC 12 cannot keep an initializer list
    // alive across the suspension.
    QStringList one;
    one.append(userID);
    const QHash<QString, QString> ids = co_await client->customIDsOf(one, true);
    // value() gives an empty string when the reply has no entry for the user, which load() treats
    // as no custom ID.
    co_return ids.value(userID);
}

} // namespace

QCoro::Task<void> showUserQr(QWidget *context, SocialApi &social, QString displayName, QString userID)
{
    // The client may go with its screen; the read then simply finds nothing more to do.
    SocialApi *client = &social;
    auto *sheet = new QrSheet({userID, displayName, QString(), QString()},
                              [client](QString id) { return customIdOf(client, std::move(id)); });
    co_await showSheet(context, sheet);
}

// The empty user ID makes this a link card, which shows the kind label in place of an ID. A given
// link needs no read, hence the null callback.
QCoro::Task<void> showChannelQr(QWidget *context, QString kindLabel, QString link, QString title)
{
    // The sheet is made in its own statement: GCC 12 destroys a braced temporary inside a
    // co_await expression twice.
    auto *sheet = new QrSheet({QString(), title, link, kindLabel}, nullptr);
    co_await showSheet(context, sheet);
}

} // namespace mv
