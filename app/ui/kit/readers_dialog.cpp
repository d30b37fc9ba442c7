/*
 * Shows a card with a header and a list of readers. ReadersDialog is itself the row source of its
 * LazyList: the constructor cuts the readers to the limit, and rowCount, rowKey, buildRow and
 * estimateRow describe what is left. One index past the kept readers stands for the "…" row, so
 * those four methods must agree on it. The dialog paints the card, title, count and divider
 * itself, and places the list and close button by the same header height.
 */
#include "ui/kit/readers_dialog.h"

#include "core/lang.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace mv {

namespace {

constexpr double kReadersRadius = 22;

// The last line, "…", when some readers are not shown.
class MoreRow : public MvView {
public:
    MoreRow() : MvView(nullptr)
    {
        m_text.setText(QStringLiteral("…"));
        m_text.setLineHeight(1.2);
        m_text.setAlignment(Qt::AlignHCenter);
        m_text.setFont(uiFont(22, 600));
    }
    bool hasHeightForWidth() const override { return true; }
    // The 0.01 keeps floating-point noise from adding a pixel: 30.000001 gives 30, while 30.2
    // still gives 31.
    int heightForWidth(int) const override { return int(std::ceil(m_text.lineBox() + dp(4) - 0.01)); }
    QSize sizeHint() const override { return QSize(dpi(200), heightForWidth(0)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_text.paint(p, QPointF(0, dp(2)), width(), Jb::sub(dark()));
    }
    void envChanged(int) override { m_text.setFont(uiFont(22, 600)); }

private:
    TextBox m_text;
};

// The round close button of the header.
class CloseButton : public MvPressable {
public:
    CloseButton(std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(closeL());
        setToolTip(closeL());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF close(rect());
        p.setPen(Qt::NoPen);
        QColor fill = Jb::field(d);
        // Hover and press move the fill away from the card in either brightness: lighter on dark,
        // darker on light.
        if (isHovered() || isPressed())
            fill = d ? fill.lighter(125) : fill.darker(106);
        p.setBrush(fill);
        p.drawEllipse(close);
        const double s = dp(19);
        paintJbIcon(p, JbIcon::Close, QRectF(close.center().x() - s / 2, close.center().y() - s / 2, s, s),
                    Jb::sub(d));
    }
};

} // namespace

// --- ReaderRow ---

ReaderRow::ReaderRow(const ReaderEntry &reader, const QString &timeLabel, QWidget *parent)
    : MvView(parent), m_avatar(new JbAvatar(reader.name, 19, reader.faceURL, std::nullopt, false, this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_name.setText(reader.name);
    m_name.setMaxLines(1);
    m_name.setLineHeight(kJbNaturalLine);
    m_time.setText(timeLabel);
    m_time.setMaxLines(1);
    m_time.setLineHeight(kJbNaturalLine);
    refreshFonts();
}

void ReaderRow::refreshFonts()
{
    m_name.setFont(uiFont(16));
    m_time.setFont(uiFont(13));
}

void ReaderRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refreshFonts();
    resizeEvent(nullptr);
}

// The avatar's 38 plus 7 above and below, 52 at scale 1. The width does not matter because name
// and time are held to one line each.
int ReaderRow::heightForWidth(int) const { return dpi(38) + 2 * dpi(7); }

QSize ReaderRow::sizeHint() const { return QSize(dpi(340), heightForWidth(0)); }

void ReaderRow::resizeEvent(QResizeEvent *)
{
    const int d = dpi(38);
    m_avatar->setGeometry(dpi(18), (height() - d) / 2, d, d);
}

void ReaderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const double h = height();
    // The row is filled from the right: time, tick, then the name in what remains. `right` is the
    // edge still free, so without a time label the tick moves out to the margin.
    double right = width() - dp(18);
    if (!m_time.text().isEmpty()) {
        // The spare pixel leaves room for rounding, so a label that just fits is not cut short.
        const double tw = m_time.naturalWidth() + 1;
        m_time.paint(p, QPointF(right - tw, (h - m_time.lineBox()) / 2), tw, Jb::sub(d));
        right -= tw + dp(4);
    }
    const double tick = dp(16);
    paintJbIcon(p, JbIcon::DoubleCheck, QRectF(right - tick, (h - tick) / 2, tick, tick), Jb::accent(d));
    right -= tick + dp(10);
    // The name starts after the margin, avatar and gap, at 68 for scale 1. In a row 340 wide with
    // a time 60 wide, `right` goes from 322 to 258 and then 232, which leaves the name 164.
    const double x = dp(18) + dp(38) + dp(12);
    m_name.paint(p, QPointF(x, (h - m_name.lineBox()) / 2), std::max(0.0, right - x), Jb::ink(d));
}

// --- ReadersDialog ---

ReadersDialog::ReadersDialog(QList<ReaderEntry> readers, int limit, ReadAtLabel readAtLabel, QWidget *parent)
    : MvView(parent), m_label(std::move(readAtLabel)), m_list(new LazyList(this))
{
    // The corners outside the rounded card are not painted here, so Qt must not fill them with a
    // background.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The button goes through scriptTap, so a tap by hand and a scripted one close the dialog the
    // same way.
    m_close = new CloseButton([this] { scriptTap(closeL()); }, this);
    const int total = int(readers.size());
    // A limit of zero or less keeps everyone. With 5 readers and a limit of 3, three are kept,
    // m_more adds a fourth row and the count line still says 5, because the total was taken before
    // the cut.
    m_shown = limit > 0 ? readers.mid(0, limit) : readers;
    m_more = m_shown.size() < readers.size();
    m_title.setText(L("谁看过"));
    m_title.setMaxLines(1);
    m_title.setLineHeight(kJbNaturalLine);
    m_count.setText(L("%s 人看过", total));
    m_count.setMaxLines(1);
    m_count.setLineHeight(kJbNaturalLine);
    m_list->setPadding(6, 6);
    // Set after m_shown and m_more, since the row methods answer from both.
    m_list->setSource(this);
    refreshFonts();
}

// The size limits are in scaled pixels like the fonts, so they are set again here whenever the
// scale changes.
void ReadersDialog::refreshFonts()
{
    m_title.setFont(uiFont(18, 600));
    m_count.setFont(uiFont(13));
    setMaximumWidth(dpi(380));
    setMaximumHeight(dpi(560));
}

void ReadersDialog::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refreshFonts();
    resizeEvent(nullptr);
}

int ReadersDialog::rowCount() const { return int(m_shown.size()) + (m_more ? 1 : 0); }

QString ReadersDialog::rowKey(int index) const
{
    if (index >= m_shown.size())
        return QStringLiteral("…");
    // The index keeps keys distinct when one user is listed twice, and the "#" keeps them apart
    // from the "…" row's key.
    return QStringLiteral("%1#%2").arg(m_shown[index].userID).arg(index);
}

QWidget *ReadersDialog::buildRow(int index)
{
    if (index >= m_shown.size())
        return new MoreRow;
    const ReaderEntry &r = m_shown[index];
    // Without a label function the time is empty, and the row then leaves its space to the name.
    return new ReaderRow(r, m_label ? m_label(r.readAt) : QString());
}

double ReadersDialog::estimateRow(int index) const { return index >= m_shown.size() ? 30 : 52; }

// Follows the current fonts, so it is worked out on each call. The divider, list, close button and
// preferred height depend on it and have to keep using the same value.
double ReadersDialog::headerHeight() const
{
    // 18 top, title over the count line, 14 bottom.
    return dp(18) + m_title.lineBox() + m_count.lineBox() + dp(14);
}

QRectF ReadersDialog::closeRect() const
{
    const double s = dp(32);
    return QRectF(width() - dp(14) - s, (headerHeight() - s) / 2, s, s);
}

int ReadersDialog::heightForWidth(int width) const
{
    // The cast is needed because this method is const and the list's preferredHeight is not. With
    // a header of 80.4 and a list of 200 the result is 282; resizeEvent then starts the list at
    // 82, which leaves it exactly its 200.
    const int list = const_cast<LazyList *>(m_list)->preferredHeight(width);
    return int(std::ceil(headerHeight() + 1 + list - 0.01));
}

QSize ReadersDialog::sizeHint() const
{
    const int w = dpi(380);
    return QSize(w, heightForWidth(w));
}

void ReadersDialog::resizeEvent(QResizeEvent *)
{
    // The divider takes the pixel row at the rounded-up header height, and the list begins just
    // below it. A dialog shorter than its header gives the list no height rather than a negative
    // one.
    const int top = int(std::ceil(headerHeight())) + 1;
    m_list->setGeometry(0, top, width(), std::max(0, height() - top));
    m_close->setGeometry(closeRect().toAlignedRect());
}

QPainterPath ReadersDialog::clipShape() const
{
    QPainterPath path;
    // The same radius as the painted card and its shadow; the three have to change together.
    path.addRoundedRect(QRectF(rect()), dp(kReadersRadius), dp(kReadersRadius));
    return path;
}

std::vector<SoftShadow> ReadersDialog::castShadows() const
{
    return {{QRectF(rect()), dp(kReadersRadius), QColor(0, 0, 0, dark() ? 0x66 : 0x38), dp(32), QPointF(0, dp(12))}};
}

QStringList ReadersDialog::scriptLabels() const { return {closeL()}; }

bool ReadersDialog::scriptTap(const QString &label)
{
    // The result says whether the label is known here, not whether a route was closed: the close
    // label gives true even when the dialog is in no route.
    if (label != closeL())
        return false;
    if (Route *r = Navigator::routeOf(this))
        r->close();
    return true;
}

void ReadersDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const double r = dp(kReadersRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::card(d));
    p.drawRoundedRect(QRectF(rect()), r, r);
    const QRectF close = closeRect();
    // The text runs from 22 to 12 before the close button. At 380 wide and scale 1 the button
    // starts at 334, so 300 is left.
    const double textW = std::max(0.0, close.left() - dp(12) - dp(22));
    m_title.paint(p, QPointF(dp(22), dp(18)), textW, Jb::ink(d));
    m_count.paint(p, QPointF(dp(22), dp(18) + m_title.lineBox()), textW, Jb::sub(d));
    // Divider under the header.
    p.fillRect(QRectF(0, std::ceil(headerHeight()), width(), 1), Jb::line(d));
    if (d) {
        // A faint edge for the dark card only. The half-pixel inset keeps the 1-pixel line inside
        // the widget, and the radius shrinks by the same half so that the curves stay parallel.
        p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
}

void ReadersDialog::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // a press on the card does not reach the barrier
}

} // namespace mv
