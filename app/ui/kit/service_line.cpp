/*
 * Paints the centred pills of a chat, for service notices and day labels, and lays out the
 * thumbnails of a notice. Both pills are drawn through a picture cache keyed by the theme, and
 * their size hints repeat the insets used in painting, so the two must change together. The
 * thumbnail strip creates its child controls once, in its constructor; a picture comes in through
 * a callback and replaces the placeholder, and a tap passes the picture's index to the handler.
 */
#include "ui/kit/service_line.h"

#include "core/clock.h"
#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/net_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace mv {

QColor servicePillFill(bool dark)
{
    return dark ? Jb::alpha(QColor(0x213049), 0.8) : Jb::alpha(QColor(Qt::white), 0.8);
}

void fillServicePill(QPainter &p, const QRectF &pill, double radius, bool dark)
{
    // A see-through fill of many rows would go to Qt's pool, and the frame would wait for it.
    QPainterPath shape;
    shape.addRoundedRect(pill, radius, radius);
    fillInBands(p, shape, servicePillFill(dark));
}

// --- ServiceLine ---

ServiceLine::ServiceLine(const QString &text, QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_text.setAlignment(Qt::AlignHCenter);
    m_text.setLineHeight(1.35);
    m_text.setText(text);
    // Gives the text its font before anything measures it. In a constructor the call runs this
    // class's own version, which ignores its argument.
    envChanged(UiChangeScale);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ServiceLine::envChanged(int)
{
    QFont f = uiFont(13);
    f.setFamilies(QStringList{QStringLiteral("NotoSansSC")} + uiFontFamilies());
    m_text.setFont(f);
    // The key tells only light from dark, so a new font has to drop the picture.
    m_cache.clear();
}

int ServiceLine::heightForWidth(int width) const
{
    // The pill keeps 28 from each edge and pads its text by 10 a side; a very narrow line still
    // wraps at 1 pixel. The height adds the pill's padding of 4 and an outer gap of 6, both above
    // and below: at scale 1, text 20 high gives 20 + 8 + 12 = 40.
    const double inner = width - dp(2 * 28 + 2 * 10);
    return int(std::ceil(m_text.size(std::max(1.0, inner)).height() + dp(8) + dp(12)));
}

QSize ServiceLine::sizeHint() const
{
    // The measured width is already scaled, so it is divided by dp(1) before dpCeil scales it
    // again. The 76 is the 56 and 20 that heightForWidth takes off, which leaves room for the
    // unwrapped text.
    return QSize(dpCeil(m_text.naturalWidth() / dp(1) + 76), heightForWidth(dpCeil(m_text.naturalWidth() / dp(1) + 76)));
}

void ServiceLine::paintEvent(QPaintEvent *)
{
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const double inner = width() - dp(2 * 28 + 2 * 10);
    const QSizeF ts = m_text.size(std::max(1.0, inner));
    const QRectF pill((width() - ts.width()) / 2 - dp(10), dp(6), ts.width() + dp(20), ts.height() + dp(8));
    // Shown from a picture while the line keeps its width and theme: a scrolling list
    // repaints every visible row each frame.
    m_cache.draw(out, this, pill.toAlignedRect(), d ? 1 : 0, [&](QPainter &p) {
        fillServicePill(p, pill, std::min(dp(12), pill.height() / 2), d);
        // The extra half pixel is slack for rounding, so that lines break as they were measured.
        m_text.paint(p, QPointF(pill.left() + dp(10), pill.top() + dp(4)), ts.width() + 0.5, Jb::sub(d));
    });
}

// --- DateChip ---

DateChip::DateChip(int64_t stamp, QWidget *parent) : MvView(parent), m_label(dayLabel(stamp))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DateChip::sizeHint() const
{
    if (m_label.isEmpty())
        return QSize(0, 0);
    // The height is the pill of paintEvent, 3 + 18 + 3 = 24, with 8 above and below: 40 in all.
    return QSize(dpCeil(QFontMetricsF(uiFont(13)).horizontalAdvance(m_label) / dp(1) + 20), dpi(8 + 3 + 18 + 3 + 8));
}

void DateChip::paintEvent(QPaintEvent *)
{
    if (m_label.isEmpty())
        return;
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const double tw = QFontMetricsF(uiFont(13)).horizontalAdvance(m_label);
    const QRectF pill((width() - tw) / 2 - dp(10), dp(8), tw + dp(20), dp(24));
    m_cache.draw(out, this, pill.toAlignedRect(), d ? 1 : 0, [&](QPainter &p) {
        fillServicePill(p, pill, dp(12), d);
        p.setPen(d ? QColor(Qt::white) : QColor(0x687588));
        p.setFont(uiFont(13));
        p.drawText(pill, Qt::AlignCenter, m_label);
    });
}

// --- NoticeThumbs ---

QString noticeMoreText(int count) { return count > 3 ? QStringLiteral("+%1").arg(count - 3) : QString(); }

// One picture of a notice: a pressable that opens it (Tab, Enter and Space; read as
// "图片", the last of a longer set as the number of pictures).
class NoticeThumb : public MvPressable {
public:
    NoticeThumb(std::function<void()> onOpen, QString more, QWidget *parent)
        : MvPressable(std::move(onOpen), parent), m_more(std::move(more))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool d = dark();
        const QRectF r = QRectF(rect());
        QPainterPath clip;
        clip.addRoundedRect(r, dp(6), dp(6));
        p.save();
        p.setClipPath(clip);
        if (!m_image.isNull()) {
            // Scales the picture to cover the box and lets the clip cut the overflow: 200 by 100
            // in a box of 64 becomes 128 by 64 and loses 32 on each side.
            const QSizeF s = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                        m_image);
        } else {
            p.fillRect(r, Jb::field(d));
            paintJbIcon(p, JbIcon::Image, r.adjusted(dp(22), dp(22), -dp(22), -dp(22)), Jb::faint(d));
        }
        if (!m_more.isEmpty()) {
            p.fillRect(r, QColor(0, 0, 0, 0x80));
            p.setPen(Qt::white);
            p.setFont(uiFont(16, 600));
            p.drawText(r, Qt::AlignCenter, m_more);
        }
        p.restore();
        // Drawn after restore, free of the clip; the inset of 1 keeps the whole stroke of 2 inside
        // the widget.
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(d), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(dp(1), dp(1), -dp(1), -dp(1)), dp(6), dp(6));
        }
    }

private:
    QString m_more;
    QImage m_image;
};

NoticeThumbs::NoticeThumbs(QList<NoticePicture> pictures, std::function<void(int)> onOpen, QWidget *parent)
    : MvView(parent), m_pictures(std::move(pictures)), m_onOpen(std::move(onOpen))
{
    setAttribute(Qt::WA_NoSystemBackground);
    const int shown = std::min<int>(3, int(m_pictures.size()));
    // Taps and image loads may call back after the strip is gone; the guarded pointer is null by
    // then and they do nothing.
    QPointer<NoticeThumbs> self = this;
    for (int i = 0; i < shown; ++i) {
        const bool last = i == 2 && m_pictures.size() > 3;
        std::function<void()> open;
        if (m_onOpen)
            open = [self, i] {
                if (self && self->m_onOpen) {
                    auto action = self->m_onOpen; // the action may rebuild the bubble
                    action(i);
                }
            };
        auto *thumb = new NoticeThumb(std::move(open), last ? noticeMoreText(int(m_pictures.size())) : QString(), this);
        thumb->setLabel(last ? L("%s 张图片", int(m_pictures.size())) : L("图片"));
        thumb->setGeometry(cell(i).toAlignedRect());
        // Added before the load starts, so the callback finds the thumb at index i even if it runs
        // at once.
        m_thumbs << thumb;
        const QString url = m_pictures[i].url;
        // Other addresses are not loaded, and the thumb keeps its placeholder.
        if (url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://")))
            loadNetImage(url, 128, this, [self, i](const QImage &img) {
                if (self && i < self->m_thumbs.size())
                    static_cast<NoticeThumb *>(self->m_thumbs[i])->setImage(img);
            });
    }
}

QSize NoticeThumbs::sizeHint() const
{
    const int n = std::min<int>(3, int(m_pictures.size()));
    // Cells are 64 wide with gaps of 4, so three take 3 * 64 + 2 * 4 = 200, just where cell(2)
    // ends: 136 + 64. The 6 is space below.
    return n == 0 ? QSize(0, 0) : QSize(dpi(n * 64 + (n - 1) * 4), dpi(64 + 6));
}

QRectF NoticeThumbs::cell(int i) const { return QRectF(dp(i * 68), 0, dp(64), dp(64)); }

void NoticeThumbs::envChanged(int)
{
    // The cells are measured in dp, so a new scale moves and resizes them.
    for (int i = 0; i < m_thumbs.size(); ++i)
        m_thumbs[i]->setGeometry(cell(i).toAlignedRect());
}

} // namespace mv
