/*
 * Draws the parts of a post: text that folds, a block of pictures or a video cover, a link card,
 * and the menu opened on them. Height follows from width: MomentText and MomentMedia lay
 * themselves out when a parent asks heightForWidth(), keep that result for the width, and reuse it
 * in the resize that follows. MomentMedia fills its boxes with MomentPicture items, which load
 * when first shown and record what arrived in the process-wide MomentShownPictures, so that a
 * later item with the same url starts with its picture instead of a placeholder.
 */
#include "moments/pages/moment_views.h"

#include "bridge/file_exchange.h"
#include "core/lang.h"
#include "media/media_origin.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/rich_text.h"
#include "ui/toolkit/net_image.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace mv {

namespace {

// Text of exactly this many lines is shown whole; one line more folds it.
constexpr int kFoldLines = 6;

// An unknown name gives no icon. "check" is not among the names here, because showMomentMenu()
// handles it before asking.
JbGlyph glyphOfName(const QString &icon)
{
    if (icon == QLatin1String("copy"))
        return JbIcon::Copy;
    if (icon == QLatin1String("bin"))
        return JbIcon::Trash;
    if (icon == QLatin1String("flag"))
        return JbIcon::Shield;
    if (icon == QLatin1String("share"))
        return JbIcon::Share;
    if (icon == QLatin1String("comment") || icon == QLatin1String("reply"))
        return JbIcon::Chat;
    if (icon == QLatin1String("heart"))
        return JbIcon::Heart;
    if (icon == QLatin1String("heart-filled"))
        return JbIcon::HeartFilled;
    if (icon == QLatin1String("bell"))
        return JbIcon::Bell;
    if (icon == QLatin1String("lock"))
        return JbIcon::Lock;
    if (icon == QLatin1String("image"))
        return JbIcon::Image;
    return JbIcon::None;
}

// A check entry's place: the tick when it is on, else the same room left empty.
JbGlyph tickGlyph(bool ticked)
{
    if (ticked)
        return JbIcon::Check;
    return JbGlyph([](QPainter &, const QRectF &, const QColor &) {});
}

// A 1 px line between the menu's safe and dangerous entries.
class MenuDivider : public MvView {
public:
    using MvView::MvView;
    // The 9 px are 4 above the line, the line itself and 4 below.
    QSize sizeHint() const override { return QSize(10, 9); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(12, 4, width() - 24, 1), Jb::line(this));
    }
};


} // namespace

JbGlyph momentMenuGlyph(const QString &icon)
{
    return glyphOfName(icon);
}

// ---- shown pictures ----

MomentShownPictures &MomentShownPictures::instance()
{
    // Made at first use and kept until the process ends, so the pictures outlive the pages that
    // showed them.
    static MomentShownPictures pictures;
    return pictures;
}

// Moves the url to the newest end, then drops the oldest beyond the limit. With a limit of 3,
// noting a, b, c, a, d drops b, since a was noted again. The list and both maps must change
// together, or an entry would stay behind in one of them.
void MomentShownPictures::note(const QString &url, const QImage &image, int width)
{
    m_order.removeOne(url);
    m_order.append(url);
    m_images.insert(url, image);
    // Without a usable width the picture's own is recorded.
    m_widths.insert(url, width > 0 ? width : image.width());
    while (m_order.size() > kLimit) {
        const QString gone = m_order.takeFirst();
        m_images.remove(gone);
        m_widths.remove(gone);
    }
}

// Looking a picture up does not make it newer; only note() changes the order. The returned QImage
// shares its pixels with the stored one, so the copy costs little.
std::optional<QImage> MomentShownPictures::find(const QString &url) const
{
    const auto it = m_images.constFind(url);
    if (it == m_images.constEnd())
        return std::nullopt;
    return *it;
}

void MomentShownPictures::clear()
{
    m_order.clear();
    m_images.clear();
    m_widths.clear();
}

void noteShown(const QString &url, const QImage &image, int width)
{
    MomentShownPictures::instance().note(url, image, width);
}

// ---- menus ----

QRectF momentAnchor(const QWidget *context)
{
    // A widget that is hidden or has no area offers no place to open from, so the anchor is a null
    // rectangle.
    if (!context || context->width() <= 0 || context->height() <= 0 || !context->isVisible())
        return QRectF();
    return menuAnchorOf(context);
}

QCoro::Task<std::optional<QString>> showMomentMenu(QWidget *context, QRectF anchor, QList<MomentMenuItem> items)
{
    // The divider goes in front of the entry with this index; an index outside the list adds none.
    const int divider = momentMenuDivider(items);
    QList<QWidget *> rows;
    for (int i = 0; i < items.size(); ++i) {
        if (i == divider)
            rows << new MenuDivider;
        // Check entries take their glyph from ticked, so the labels of ticked and unticked entries
        // line up.
        const bool check = items[i].icon == QLatin1String("check");
        JbMenuAction *row = JbMenuAction::returning<QString>(
            check ? tickGlyph(items[i].ticked) : momentMenuGlyph(items[i].icon), items[i].label, items[i].value,
            items[i].danger);
        // The tick is only painted, so the state is also given in words for screen readers.
        if (check && items[i].ticked)
            row->setAccessibleDescription(L(QStringLiteral("已选")));
        rows << row;
    }
    co_return co_await showAnchoredMenu<QString>(context, anchor, std::move(rows));
}

// ---- text ----

QList<MomentSpan> MomentText::spansOf(const QString &text)
{
    // Cuts the text into plain and link spans that together give back the whole text. This relies
    // on the links coming in order and not overlapping. In a text of 20 characters with a link at
    // 5 of length 10, the spans are 0 to 5, 5 to 15 and 15 to 20; a link at the very start gets no
    // empty span before it.
    QList<MomentSpan> spans;
    int at = 0;
    for (const MomentTextLink &link : momentTextLinks(text)) {
        if (link.start > at)
            spans.append({text.mid(at, link.start - at), MomentSpan::Plain});
        const QString url = text.mid(link.start, link.length);
        spans.append({url, MomentSpan::Link, url});
        at = link.start + link.length;
    }
    if (at < text.size())
        spans.append({text.mid(at), MomentSpan::Plain});
    return spans;
}

MomentText::MomentText(const QString &text, bool fold, std::function<void()> onLongPress, QWidget *parent)
    : MvView(parent), m_fold(fold), m_onLongPress(std::move(onLongPress))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    MomentRunsStyle style;
    style.size = 16;
    style.lineHeight = 1.4;
    m_body = new MomentRunsText({}, style, this);
    m_body->onRun = [](const RichRun &run) { openExternal(linkTarget(run.target)); };
    m_body->onLongPress = [this] {
        if (m_onLongPress)
            m_onLongPress();
    };
    column->addWidget(m_body);
    // Lays out again at the width already in use, then tells the parent layout that the height has
    // changed.
    m_toggle = new MomentTextButton(L(QStringLiteral("全文")), [this] {
        m_expanded = !m_expanded;
        relayout(m_width);
        updateGeometry();
    });
    m_toggle->hide();
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    // Comes last because setText() needs both the body and the toggle.
    setText(text);
}

void MomentText::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    // Laid out when first measured, at the width it is shown at.
    m_body->setSpans(spansOf(m_text));
    m_folded = false;
    m_overflows = false;
    // Marks the text as not measured, so the next heightForWidth() or resize lays it out even at
    // the old width. m_expanded is left as it was.
    m_width = -1;
    m_toggle->hide();
    updateGeometry();
}

QString MomentText::shownText() const
{
    // Asked before any measuring, the text is laid out first, at 300 when the widget has no width
    // either.
    if (m_width < 0)
        const_cast<MomentText *>(this)->relayout(width() > 0 ? width() : 300);
    return m_body->text();
}

// Decides for one width whether the text is folded, and sets body and toggle to match. The
// measuring methods, though const, call it when the width differs from m_width.
void MomentText::relayout(int width)
{
    m_width = width;
    // The whole text must be back in the body before its lines are counted. The folded text has
    // been cut to fit, so counting that would make a long text look short and hide the toggle.
    if (m_folded) {
        m_body->setSpans(spansOf(m_text));
        m_folded = false;
    }
    // Measured on the whole text whether or not it is expanded, so the toggle stays visible for
    // folding it again.
    m_overflows = m_fold && width > 0 && m_body->lineCount(width) > kFoldLines;
    if (m_overflows && !m_expanded) {
        // The layout of the whole text tells where the sixth line ends; the folded
        // text is laid out once more, only when it is folded.
        const int sixthEnd = m_body->lineRange(width, kFoldLines - 1).end;
        // One character before the end of the sixth line makes room for the ellipsis: a line
        // ending at 120 keeps 119 characters, less any blanks at the ends. The lower bound covers
        // an end of 0.
        m_body->setSpans(spansOf(m_text.left(std::max(0, sixthEnd - 1)).trimmed() + QStringLiteral("…")));
        m_folded = true;
    }
    m_toggle->setText(m_expanded ? L(QStringLiteral("收起")) : L(QStringLiteral("全文")));
    m_toggle->setLabel(m_toggle->text());
    m_toggle->setVisible(m_overflows);
}

int MomentText::heightForWidth(int width) const
{
    if (width != m_width)
        const_cast<MomentText *>(this)->relayout(width);
    int h = m_body->heightForWidth(width);
    // The 4 is the column's spacing from the constructor; the two must stay equal or the toggle is
    // cut off or left with a gap.
    if (m_overflows)
        h += 4 + m_toggle->sizeHint().height();
    return h;
}

QSize MomentText::sizeHint() const
{
    // Before it is measured at its width, the body's guess: a layout at a width it is
    // not shown at would shape the text for nothing.
    if (m_width <= 0)
        return m_body->sizeHint();
    return QSize(m_width, heightForWidth(m_width));
}

void MomentText::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    // Nothing to do when heightForWidth() has already laid the text out at this width.
    if (width() != m_width) {
        relayout(width());
        updateGeometry();
    }
}

void MomentText::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click runs the same handler as a long press on the body.
    if (m_onLongPress) {
        m_onLongPress();
        event->accept();
    }
}

void MomentText::envChanged(int changes)
{
    MvView::envChanged(changes);
    // Measured again for the new scale (where the sixth line ends moves with it).
    m_width = -1;
    updateGeometry();
}

// ---- picture ----

MomentPicture::MomentPicture(const QString &url, const QByteArray &bytes, QSizeF size, double radius,
                             std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(QString(), std::move(onTap), parent), m_url(url), m_size(size), m_radius(radius)
{
    setFixedSize(size.toSize());
    // Local bytes come before the url and are decoded here, at once. They are only ever scaled
    // down: a picture 300 wide stays at 300 when 400 is asked for. If they can't be decoded the
    // picture stays null, and showEvent() may still load an http url.
    if (!bytes.isEmpty()) {
        QImage image;
        if (image.loadFromData(bytes))
            m_image = image.scaledToWidth(std::min(decodeWidth(), image.width()), Qt::SmoothTransformation);
    } else if (url.startsWith(QLatin1String("http"))) {
        if (auto known = MomentShownPictures::instance().find(url))
            m_image = *known;
    }
}

// The width in device pixels to decode at, kept between 64 and 1400. A box 100 wide at ratio 2
// gives 200, one 20 wide at ratio 1 gives 64, and one 1000 wide at ratio 2 gives 1400. A width
// that is not finite counts as 400.
int MomentPicture::decodeWidth() const
{
    double w = m_size.width();
    if (!std::isfinite(w))
        w = 400;
    const double ratio = window() ? window()->devicePixelRatioF() : 1.0;
    return std::clamp(int(std::lround(w * ratio)), 64, 1400);
}

void MomentPicture::showEvent(QShowEvent *event)
{
    JbFocusPressable::showEvent(event);
    // Loading waits for the first show, so items that are never shown cost no request. A request
    // under way, a picture already there or a url that is not http ends it here.
    if (m_asked || !m_image.isNull() || !m_url.startsWith(QLatin1String("http")))
        return;
    m_asked = true;
    QPointer<MomentPicture> self(this);
    const QString url = m_url;
    // Taken once, so the width noted with the picture is the one it was asked for, even if the
    // window moves to another screen meanwhile.
    const int width = decodeWidth();
    loadNetImage(url, width, this, [self, url, width](const QImage &image) {
        if (!self)
            return;
        // Clearing m_asked lets the next show try again. The broken sign stays until a picture
        // arrives, which painting and shows() look at first.
        if (image.isNull()) {
            self->m_broken = true;
            self->m_asked = false;
        } else {
            self->m_image = image;
            // The same width asks the disk cache for the same decoded picture.
            noteShown(url, image, width);
        }
        self->update();
    });
}

QString MomentPicture::shows() const
{
    if (!m_image.isNull())
        return QStringLiteral("picture");
    return m_broken ? QStringLiteral("broken") : QStringLiteral("placeholder");
}

QSize MomentPicture::sizeHint() const
{
    return m_size.toSize();
}

void MomentPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rounded, scaled picture is drawn once: a list repaints every visible picture
    // each frame while it scrolls.
    const QColor field = Jb::field(this);
    const QColor sign = Jb::sub(this);
    // Holds what the cached drawing depends on: the picture, the two colours and the broken state.
    // Anything new that is drawn below and can change must be added here, or the old drawing would
    // stay.
    const uint64_t state = qHashMulti(0, m_image.cacheKey(), field.rgba(), sign.rgba(), m_broken);
    m_cache.draw(p, this, rect(), state, [&](QPainter &q) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        q.setClipPath(clip);
        q.fillRect(rect(), field);
        if (!m_image.isNull()) {
            // Cover the box, centred.
            const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            // A picture of 400 by 200 in a box of 100 by 100 is scaled to 200 by 100 and starts at
            // x = -50; the clip removes what sticks out on both sides.
            const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                                scaled.height());
            q.drawImage(target, m_image);
        } else if (m_broken) {
            // Half of the shorter side, at most 24: a box of 30 by 40 gets an icon of 15.
            const double side = std::min(24.0, std::min(width(), height()) * 0.5);
            paintJbIcon(q, JbIcon::Image, QRectF((width() - side) / 2, (height() - side) / 2, side, side), sign);
        }
    });
    // Drawn outside the cache, because focus is not part of its state.
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    paintFocusRing(p, ring);
}

// ---- media ----

namespace {

// The video's marks over its cover: a dark fill without any cover, the play
// button and the clock.
class VideoMarks : public MvView {
public:
    VideoMarks(bool coverless, double seconds, QWidget *parent) : MvView(parent), m_coverless(coverless), m_seconds(seconds)
    {
        // The marks cover the whole item, so without this they would take the taps meant for the
        // picture under them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        if (m_coverless) {
            QPainterPath shape;
            shape.addRoundedRect(box, 4, 4);
            p.fillPath(shape, QColor(0x20, 0x20, 0x20));
        }
        const QRectF button(box.center().x() - 23, box.center().y() - 23, 46, 46);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(button);
        QPainterPath arrow;
        // The corners lie at x = -6, 10 and -6 from the centre, which average close to 0, so the
        // arrow looks centred although it reaches further to the right.
        arrow.moveTo(button.center() + QPointF(-6, -9));
        arrow.lineTo(button.center() + QPointF(10, 0));
        arrow.lineTo(button.center() + QPointF(-6, 9));
        arrow.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        if (m_seconds > 0) {
            // Rounded to whole seconds, so 12.6 shows as 13; a length of 0 or less shows no clock.
            const QString clock = momentClock(std::llround(m_seconds));
            p.setFont(uiFont(12));
            const QRectF text = box.adjusted(0, 0, -6, -6);
            // A dark copy 1 px lower keeps the white digits readable on a light cover.
            p.setPen(QColor(0, 0, 0, 140));
            p.drawText(text.translated(0, 1), Qt::AlignRight | Qt::AlignBottom, clock);
            p.setPen(Qt::white);
            p.drawText(text, Qt::AlignRight | Qt::AlignBottom, clock);
        }
    }

private:
    bool m_coverless;
    double m_seconds;
};

} // namespace

MomentMedia::MomentMedia(Inputs inputs, QWidget *parent) : MvView(parent), m_in(std::move(inputs))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    place();
}

// Keeps the layout of the last width asked for, as measuring and placing mostly ask for the same
// one. A width of 0 or less is laid out as 300. The reference points at that one stored layout, so
// a call with another width changes what an earlier caller holds.
const MomentMediaLayout &MomentMedia::layoutFor(int width) const
{
    if (width != m_layoutWidth) {
        m_layoutWidth = width;
        m_layout = momentMediaLayout(m_in.images, m_in.video, int(m_in.localPictures.size()),
                                     width > 0 ? double(width) : 300.0);
    }
    return m_layout;
}

// Brings the items in line with the layout. They are built anew when the number of boxes or the
// size of the first one has changed; otherwise they are just moved, and keep the pictures they
// have loaded.
void MomentMedia::place()
{
    const MomentMediaLayout &layout = layoutFor(width() > 0 ? width() : -1);
    const bool rebuild = m_items.size() != layout.boxes.size() ||
                         (!m_items.isEmpty() && m_items.first()->size() != layout.boxes.first().size().toSize());
    if (rebuild) {
        qDeleteAll(m_items);
        m_items.clear();
        const int n = int(layout.boxes.size());
        for (int i = 0; i < n; ++i) {
            QString url;
            QByteArray bytes;
            if (m_in.video) {
                // A video fills its box with the cover. Otherwise box i takes the picture of the
                // same index from each list, and a list that is too short gives nothing for it;
                // where both have one, MomentPicture prefers the local bytes.
                url = m_in.video->cover;
                bytes = m_in.localCover;
            } else {
                url = i < m_in.images.size() ? m_in.images[i].url : QString();
                bytes = i < m_in.localPictures.size() ? m_in.localPictures[i] : QByteArray();
            }
            std::function<void()> tap;
            if (m_in.onOpen)
                tap = [this, i] { m_in.onOpen(i); };
            auto *item = new MomentPicture(url, bytes, layout.boxes[i].size(), layout.columns ? 2 : 4, tap, this);
            // Pictures are numbered from 1 for the reader, while onOpen gets the index from 0. A
            // video has no number.
            item->setLabel(m_in.video ? L(QStringLiteral("视频")) : L(QStringLiteral("图片")) +
                                                                      QStringLiteral(" %1").arg(i + 1));
            item->show();
            m_items << item;
            if (!m_in.tag.isEmpty()) {
                // The viewer flies out of (and back into) this item.
                auto *anchor = new MediaOriginAnchor(item, [item] { return QRectF(item->rect()); }, item);
                // Each item gets a name of its own: the tag p7 gives p7-0 and p7-1 for pictures
                // and p7-v for a video. The anchor is a child of the item, so it goes when the
                // items are rebuilt.
                anchor->set(m_in.tag + (m_in.video ? QStringLiteral("-v") : QStringLiteral("-%1").arg(i)),
                            layout.columns ? 2 : 4, std::nullopt);
            }
            if (m_in.video) {
                // The dark fill is for a video with neither a cover url nor local cover bytes.
                auto *marks = new VideoMarks(m_in.video->cover.isEmpty() && m_in.localCover.isEmpty(),
                                             m_in.video->seconds, item);
                // Set once, because the item has a fixed size and is replaced, not resized, when
                // its box changes.
                marks->setGeometry(item->rect());
                marks->show();
            }
        }
    }
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->move(layout.boxes[i].topLeft().toPoint());
}

int MomentMedia::heightForWidth(int width) const
{
    // Rounded up, so a height of 100.2 takes 101 and the last row is not cut.
    return int(std::ceil(layoutFor(width).size.height()));
}

QSize MomentMedia::sizeHint() const
{
    const MomentMediaLayout &l = layoutFor(width() > 0 ? width() : -1);
    return QSize(int(std::ceil(l.size.width())), int(std::ceil(l.size.height())));
}

void MomentMedia::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    place();
}

void MomentMedia::paintEvent(QPaintEvent *event)
{
    MvView::paintEvent(event);
}

// ---- link card ----

std::function<void(const QString &)> &MomentLinkCard::opener()
{
    // One function shared by all cards and returned by reference, so assigning to it changes what
    // a tap does everywhere.
    static std::function<void(const QString &)> open = [](const QString &url) { openExternal(url); };
    return open;
}

MomentLinkCard::MomentLinkCard(MomentLink link, std::function<void()> onRemove, QWidget *parent)
    : JbFocusPressable(QString(), {}, parent), m_link(std::move(link))
{
    if (onRemove) {
        auto *close = new JbRoundButton(JbIcon::Close, std::move(onRemove), this);
        close->setMetrics(2, 18);
        close->setLabel(L(QStringLiteral("移除链接预览")));
        m_close = close;
    }
    setOnTap([this] {
        // Worked out at the tap; a url that may not be opened gives an empty target and the tap
        // does nothing.
        const QString to = target();
        if (!to.isEmpty())
            opener()(to);
    });
    setActive(true);
    setLabel(titleShown());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_link.image.startsWith(QLatin1String("http"))) {
        QPointer<MomentLinkCard> self(this);
        // The card may be gone when the picture arrives. A null picture leaves the link icon in
        // place.
        loadNetImage(m_link.image, 88, this, [self](const QImage &image) {
            if (self) {
                self->m_preview = image;
                self->update();
            }
        });
    }
}

QString MomentLinkCard::target() const
{
    return momentLinkOpens(m_link.url) ? m_link.url.trimmed() : QString();
}

QString MomentLinkCard::titleShown() const
{
    // A title of blanks alone counts as none, and the url stands in for it.
    const QString title = m_link.title.trimmed();
    return title.isEmpty() ? m_link.url : title;
}

QSize MomentLinkCard::sizeHint() const
{
    return QSize(dpi(280), dpi(60));
}

void MomentLinkCard::resizeEvent(QResizeEvent *)
{
    if (m_close) {
        const int side = dpi(28);
        m_close->setGeometry(width() - side - dpi(6), (height() - side) / 2, side, side);
    }
}

void MomentLinkCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), dp(6), dp(6));
    p.fillPath(shape, isHovered() ? Jb::hover(this) : Jb::field(this));
    const QRectF thumb(dp(8), (height() - dp(44)) / 2.0, dp(44), dp(44));
    if (!m_preview.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(thumb, 2, 2);
        p.save();
        p.setClipPath(clip);
        // Covers the square as MomentPicture does: the longer side sticks out evenly and is
        // clipped.
        const QSizeF scaled = QSizeF(m_preview.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(thumb.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_preview);
        p.restore();
    } else {
        p.fillRect(thumb, Jb::line(this));
        paintJbIcon(p, JbIcon::Link, thumb.adjusted(dp(12), dp(12), -dp(12), -dp(12)), Jb::sub(this));
    }
    // At scale 1 and a width of 280 the thumbnail ends at 52 and the text starts at 62. That
    // leaves 208 for it, or 184 with the close button, whose left edge is at 246.
    const double x = thumb.right() + dp(10);
    // The close button keeps its room at the right.
    const double w = (m_close ? m_close->x() : width() - dp(10)) - x;
    const QString site = m_link.site.trimmed();
    p.setPen(Jb::ink(this));
    p.setFont(uiFont(14));
    // Without a site the title has the full height less 8 at the top and bottom; with one it keeps
    // to the upper part.
    const QRectF titleBox(x, site.isEmpty() ? dp(8) : dp(6), w, site.isEmpty() ? height() - dp(16) : dp(34));
    // Shortened to about two lines before wrapping: 208 wide gives 408. The 8 taken off allow for
    // room lost where the first line breaks.
    const QString title = QFontMetrics(p.font()).elidedText(titleShown(), Qt::ElideRight, int(w * 2 - dp(8)));
    p.drawText(titleBox, Qt::TextWordWrap | Qt::AlignVCenter, title);
    if (!site.isEmpty()) {
        p.setPen(Jb::sub(this));
        p.setFont(uiFont(12));
        p.drawText(QRectF(x, height() - dp(22), w, dp(16)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(site, Qt::ElideRight, int(w)));
    }
    paintFocusRing(p, shape);
}

} // namespace mv
