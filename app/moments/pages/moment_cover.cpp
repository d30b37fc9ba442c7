/*
 * Draws the cover block of a moments page and runs the owner's change of it, and also builds the
 * tappable profile row with up to four thumbnails. The cover stacks a picture child, an overlay
 * for the name, spinner and focus ring, and the owner's face on top; place() keeps their geometry
 * and order in step with the width. A tap by the owner goes through change() to choose a file,
 * then useFile() to crop, shrink, upload and store the new address through the hub. Both widgets
 * run coroutines that can outlive them, so members are touched after an await only once the guard
 * has been checked.
 */
#include "moments/pages/moment_cover.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "media/shrink_image.h"
#include "moments/moment_page_rules.h"
#include "moments/pages/moment_cover_crop_page.h"
#include "moments/pages/moment_views.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_tile.h"
#include "ui/toolkit/painted_layer.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace mv {

namespace {

constexpr double kBelow = 36;      // the avatar's overhang under the picture
constexpr double kAvatar = 33;     // the avatar's radius
constexpr double kRowTop = 50;     // the owner row's top above the picture's bottom

// The owner's avatar inside a circle of the page colour and a thin ring.
class OwnerFace : public JbFocusPressable {
public:
    OwnerFace(const QString &name, std::function<void()> onTap) : JbFocusPressable(name, std::move(onTap))
    {
        // The box is 2 * (33 + 5.5) = 77 pixels square, which leaves 5.5 pixels around the avatar
        // for the page-coloured band and the ring.
        setFixedSize(int(2 * (kAvatar + 5.5)), int(2 * (kAvatar + 5.5)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the 2.5 pen width, so the stroke stays inside the widget instead of being
        // clipped at its edges.
        const QRectF box = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
        p.setPen(QPen(Jb::accent(this), 2.5));
        p.setBrush(Jb::page(this));
        p.drawEllipse(box);
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()));
        paintFocusRing(p, ring);
    }
};

} // namespace

// Decides type and file name from the leading bytes: the eight-byte PNG signature gives PNG, and
// anything else, empty input included, is labelled JPEG.
CoverFileKind coverFileKind(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return {QStringLiteral("image/png"), QStringLiteral("cover.png")};
    return {QStringLiteral("image/jpeg"), QStringLiteral("cover.jpg")};
}

MomentCover::MomentCover(Inputs inputs, QWidget *parent)
    : JbFocusPressable(QString(), {}, parent), m_in(std::move(inputs))
{
    // The tap checks ownership and m_uploading when it fires, so a tap during a running upload
    // does nothing.
    setOnTap([this] {
        if (own() && !m_uploading)
            startDetached(change());
    });
    if (own()) {
        setActive(true); // made without its tap, which needs the cover itself
        setLabel(L(QStringLiteral("更换封面")));
    } else {
        setActive(false);
        setFocusPolicy(Qt::NoFocus);
        setLabel(m_in.name);
    }
    // The width of 400 is provisional; place() rebuilds the picture once the real width is known.
    if (showsPicture())
        m_picture = new MomentPicture(m_in.cover, {}, QSizeF(400, coverHeight()), 0, {}, this);
    // Mouse events pass through the picture to the cover, which would otherwise not get taps made
    // on it.
    if (m_picture)
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Over the picture (a child, drawn over whatever the cover paints itself): the owner's
    // name, the uploading layer and the focus ring.
    m_overlay = new PaintedLayer([this](QPainter &p) { paintOver(p); }, this);
    const auto onOwner = m_in.onOwner;
    m_owner = new OwnerFace(m_in.name, [onOwner] {
        if (onOwner)
            onOwner();
    });
    m_owner->setParent(this);
    // Without a callback the face has nothing to open, so it takes no keyboard focus.
    if (!onOwner)
        m_owner->setFocusPolicy(Qt::NoFocus);
    m_avatar = new JbAvatar(m_in.name, kAvatar, m_in.face, std::nullopt, false, m_owner);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatar->move(int(5.5), int(5.5));
    const QString bio = bioShown();
    if (!bio.isEmpty()) {
        m_bio = new QLabel(bio, this);
        m_bio->setWordWrap(true);
        m_bio->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_bio->setFont(uiFont(14));
        m_bio->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
    }
    // Only prepared here; useFile() starts it at 80 ms a tick. At 30 degrees a tick, a full turn
    // takes 12 ticks, or 960 ms.
    m_spin = new QTimer(this);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// A cover without a hub counts as someone else's, so it offers no change and no hint.
bool MomentCover::own() const
{
    return m_in.hub && m_in.userID == m_in.hub->session().userID;
}

QString MomentCover::bioShown() const
{
    return m_in.bio.trimmed();
}

// Measured from the window's width rather than the cover's, so the height doesn't depend on the
// layout in progress. The cover's own width serves only when it is itself the window.
double MomentCover::coverHeight() const
{
    const QWidget *w = window();
    return momentCoverHeight(w && w != this ? w->width() : width());
}

// The bio's line count is estimated from its unwrapped length and held between one and two. At
// width 400, a 500-pixel text gives 500 / 368 + 1 = 2 lines. The inner max() keeps the divisor
// positive for widths of 32 or less.
int MomentCover::heightForWidth(int width) const
{
    int h = int(coverHeight() + kBelow);
    if (m_bio) {
        const QFontMetrics fm(m_bio->font());
        const int lines = std::min(2, std::max(1, fm.horizontalAdvance(m_bio->text()) / std::max(1, width - 32) + 1));
        h += lines * fm.lineSpacing() + 4;
    }
    return h + 16;
}

QSize MomentCover::sizeHint() const
{
    return QSize(400, heightForWidth(400));
}

void MomentCover::resizeEvent(QResizeEvent *)
{
    place();
}

// Runs on every resize. The order matters: a new picture goes to the bottom, then the overlay is
// raised, then the face, so the name is drawn over the picture and the face still receives its
// taps.
void MomentCover::place()
{
    const double h = coverHeight();
    // Rebuilt only when the size differs, because the picture gets its size at construction; an
    // unchanged size keeps the existing widget.
    if (m_picture && (m_picture->width() != width() || m_picture->height() != int(h))) {
        delete m_picture;
        m_picture = new MomentPicture(m_in.cover, {}, QSizeF(width(), h), 0, {}, this);
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_picture->lower();
        m_picture->show();
    }
    if (m_picture)
        m_picture->move(0, 0);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_owner->raise();
    // The half height (38.5) cancels kAvatar + 5.5, so the top lies 64 pixels above the picture's
    // lower edge: at h = 300 the face starts at 236 and ends at 313.
    m_owner->move(width() - 16 - m_owner->width(), int(h - kRowTop + kAvatar + 5.5 - m_owner->height() / 2.0 - 14));
    if (m_bio) {
        const QFontMetrics fm(m_bio->font());
        m_bio->setMaximumHeight(2 * fm.lineSpacing() + 2);
        m_bio->setGeometry(16, int(h + kBelow + 4), width() - 32, 2 * fm.lineSpacing() + 2);
    }
}

void MomentCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = coverHeight();
    const QRectF area(0, 0, width(), h);
    // The gradient stands in for a missing picture, and only the owner sees the hint to set one.
    if (!showsPicture()) {
        p.fillRect(area, JbTone::blue().gradient(area));
        if (own()) {
            p.setPen(QColor(255, 255, 255, 230));
            p.setFont(uiFont(14));
            p.drawText(area, Qt::AlignCenter, L(QStringLiteral("轻触设置相册封面")));
        }
    }
}

// Called by the overlay layer. It reads the face's geometry to place the name, so place() must
// have positioned the face first.
void MomentCover::paintOver(QPainter &p)
{
    const double h = coverHeight();
    const QRectF area(0, 0, width(), h);
    // The owner's name, left of the avatar, in white over a soft shadow.
    const QRect face = m_owner->geometry();
    QFont font = uiFont(18, 700);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int maxWidth = int(width() * 0.55);
    const QString name = fm.elidedText(m_in.name, Qt::ElideRight, maxWidth);
    const int nameWidth = fm.horizontalAdvance(name);
    const QRectF nameBox(face.left() - 12 - nameWidth, h - kRowTop + 14, nameWidth + 2, fm.height());
    p.setPen(QColor(0, 0, 0, 150));
    // Three offset dark copies make the shadow that keeps white text legible on bright pictures.
    for (const QPointF d : {QPointF(0, 1), QPointF(1, 1), QPointF(0, 2)})
        p.drawText(nameBox.translated(d), Qt::AlignLeft | Qt::AlignTop, name);
    p.setPen(Qt::white);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop, name);
    if (m_uploading) {
        p.fillRect(area, QColor(0, 0, 0, 84));
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise; negating the growing
        // angle makes the 270-degree arc turn clockwise.
        p.drawArc(QRectF(width() / 2.0 - 12, h / 2 - 12, 24, 24), -m_angle * 16, 270 * 16);
    }
    if (own()) {
        QPainterPath shape;
        shape.addRect(area.adjusted(2, 2, -2, -2));
        paintFocusRing(p, shape);
    }
}

// Shows the one-item menu, then picks a file through the injected picker or the local one. A
// dismissed menu ends it quietly, and a picker's error text is handed to useFile() to be shown.
QCoro::Task<void> MomentCover::change()
{
    if (!own() || m_uploading)
        co_return;
    CoGuard alive(this);
    const QList<MomentMenuItem> items{
        MomentMenuItem{QStringLiteral("cover"), QStringLiteral("image"), L(QStringLiteral("更换封面"))}};
    const QRectF anchor = momentAnchor(this);
    const std::optional<QString> chosen = co_await showMomentMenu(this, anchor, items);
    if (!alive || !chosen)
        co_return;
    std::optional<PickedFile> picked;
    QString error;
    try {
        if (m_in.pick) {
            // The local copy lives in the coroutine frame, so the callable survives even if the
            // cover is destroyed while the picker is open.
            const auto pick = m_in.pick;
            picked = co_await pick();
        } else {
            picked = co_await pickLocalFile(QStringLiteral("image/*"));
        }
    } catch (const PickException &e) {
        error = e.message;
    } catch (const ChatApiException &e) {
        error = e.message;
    }
    if (!alive)
        co_return;
    co_await useFile(std::move(picked), error);
}

// No file and no error text means the pick was cancelled, so nothing is shown. Cropping comes
// before the uploading state, so the spinner covers only shrinking, uploading and saving.
QCoro::Task<void> MomentCover::useFile(std::optional<PickedFile> file, QString error)
{
    if (!file) {
        if (!error.isEmpty())
            showCenterToast(this, error);
        co_return;
    }
    if (file->bytes.isEmpty()) {
        showCenterToast(this, L(QStringLiteral("图片打不开")));
        co_return;
    }
    CoGuard alive(this);
    std::optional<QByteArray> cropped;
    if (m_in.crop) {
        const auto crop = m_in.crop;
        cropped = co_await crop(this, file->bytes);
    } else {
        cropped = co_await cropMomentCover(this, file->bytes, m_in.name, m_in.face);
    }
    if (!alive || !cropped || !m_in.hub)
        co_return;
    m_uploading = true;
    m_spin->start(80);
    update();
    // The hub may go away during an await, hence the weak pointer. The cover going away doesn't
    // stop the upload: the address is still saved, and only the callback, toasts and spinner
    // depend on the guard.
    QPointer<MomentsHub> hub = m_in.hub;
    try {
        QByteArray bytes;
        if (m_in.shrink) {
            const auto shrink = m_in.shrink;
            bytes = co_await shrink(*cropped);
        } else {
            bytes = co_await shrinkImage(*cropped);
        }
        // Thrown rather than returned, so the failure reaches the catch blocks below and then the
        // code that ends the spinner.
        if (bytes.isEmpty())
            throw ChatApiException(L(QStringLiteral("图片打不开")));
        if (!hub || !hub->social())
            throw ChatApiException(L(QStringLiteral("图片打不开")));
        // Taken from the bytes about to be sent, since cropping and shrinking may have changed the
        // format of the picked file.
        const CoverFileKind kind = coverFileKind(bytes);
        const QString url = co_await hub->social()->uploadBytes(bytes, kind.type, kind.name);
        if (!hub)
            co_return;
        json::object changes;
        changes["cover"] = url.toStdString();
        co_await hub->setPrefs(std::move(changes));
        // The callback runs only after the preference was stored; m_in.cover itself is left
        // unchanged here.
        if (alive && m_in.onCover)
            m_in.onCover(url);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::runtime_error &) {
        if (alive)
            showCenterToast(this, L(QStringLiteral("图片打不开")));
    }
    if (alive) {
        m_uploading = false;
        m_spin->stop();
        update();
    }
}

MomentsProfileRow::MomentsProfileRow(MomentsHub *hub, QString userID, std::function<void()> onOpen, QWidget *parent)
    : JbFocusPressable(L(QStringLiteral("朋友圈")), std::move(onOpen), parent), m_hub(hub), m_userID(std::move(userID))
{
    auto *tile = new JbTile(JbIcon::Camera, JbTone::pink(), 30, this);
    tile->move(16, 15);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize MomentsProfileRow::sizeHint() const
{
    return QSize(360, 60);
}

// Thumbnails are requested at the first show only. The flag is set before the request starts, so
// showing the row again meanwhile doesn't send a second one, and a failed load is not repeated.
void MomentsProfileRow::showEvent(QShowEvent *event)
{
    JbFocusPressable::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    startDetached(load());
}

QCoro::Task<void> MomentsProfileRow::load()
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    QStringList thumbs;
    try {
        thumbs = co_await m_hub->api().thumbs(m_userID);
    } catch (const ChatApiException &) {
        co_return; // the row stays without thumbnails
    }
    if (!alive)
        co_return;
    m_thumbs = thumbs;
    qDeleteAll(m_pictures);
    m_pictures.clear();
    // At most the first four addresses get a picture, though m_thumbs keeps the whole list.
    for (const QString &url : thumbs.mid(0, 4)) {
        auto *picture = new MomentPicture(url, {}, QSizeF(44, 44), 4, {}, this);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setFocusPolicy(Qt::NoFocus);
        m_pictures.append(picture);
        // Children added to a parent that is already visible stay hidden until shown explicitly.
        picture->show();
    }
    place();
}

void MomentsProfileRow::resizeEvent(QResizeEvent *)
{
    place();
}

// Works from the last picture leftwards, so the first address ends up leftmost. With width 360 and
// four pictures, the left edges are 280, 230, 180 and 130; the 36 pixels at the right leave room
// for the chevron.
void MomentsProfileRow::place()
{
    int x = width() - 36;
    for (int i = int(m_pictures.size()) - 1; i >= 0; --i) {
        x -= 44;
        m_pictures[i]->move(x, 8);
        x -= 6;
    }
}

void MomentsProfileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered())
        p.fillRect(rect(), Jb::hover(this));
    p.setPen(Jb::ink(this));
    p.setFont(uiFont(16));
    p.drawText(QRectF(58, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, L(QStringLiteral("朋友圈")));
    paintJbIcon(p, JbIcon::ChevronRight, QRectF(width() - 30, height() / 2.0 - 9, 18, 18), Jb::faint(this));
    QPainterPath shape;
    shape.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    paintFocusRing(p, shape);
}

} // namespace mv
