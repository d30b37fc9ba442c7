/*
 * Lets the user switch the interface language from a pill that opens a menu. A tap starts
 * openMenu, which pushes a LangMenu as a route and waits; a row calls pick, which closes that
 * route with the row's index, and openMenu turns the index back into a language through kLangs.
 * The rows, the labels for scripts and the result share that one order, so it can be changed only
 * in kLangs. m_open is true while the menu is up and keeps a second one from opening.
 */
#include "account/lang_button.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/local_store.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QPainter>

namespace mv {

namespace {
const QList<MvLang> kLangs{MvLang::en, MvLang::zh, MvLang::zhHant, MvLang::ja};
constexpr double kRow = 44;
constexpr double kMenuPad = 6;
constexpr double kMenuWidth = 196;
} // namespace

// --- LangButton ---

LangButton::LangButton(std::function<QColor(bool)> colour, QWidget *parent)
    : MvPressable(
          [this] {
              if (!m_open)
                  startDetached(openMenu());
          },
          parent),
      m_colour(std::move(colour))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_text.setMaxLines(1);
    refresh();
}

void LangButton::refresh()
{
    setToolTip(L(QStringLiteral("语言")));
    setLabel(L(QStringLiteral("语言")));
    m_text.setText(mvLangOwnName(mvLang()));
    m_text.setFont(uiFont(14, 500));
    // A new name changes the width; the button keeps its right edge where it was.
    if (!geometry().isEmpty()) {
        // QRect::right() is one less than left plus width, hence the + 1: at left 100 and width 80
        // it is 179, and a new width of 60 gives 179 + 1 - 60 = 120, so the button still ends at
        // 180.
        const QSize s = sizeHint();
        setGeometry(geometry().right() + 1 - s.width(), geometry().top(), s.width(), s.height());
    }
    updateGeometry();
    update();
}

void LangButton::envChanged(int) { refresh(); }

QSize LangButton::sizeHint() const
{
    // From left to right: padding 12, globe 18, gap 6, the name, gap 4, caret slot 14, padding 10.
    // paintEvent places its parts by the same numbers, so change both together. A name 50 wide
    // gives 114 at scale 1.
    const double w = dp(12) + dp(18) + dp(6) + m_text.naturalWidth() + dp(4) + dp(14) + dp(10);
    return QSize(int(std::ceil(w)), dpi(36));
}

void LangButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QColor ink = m_colour ? m_colour(d) : Jb::ink(d);
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(isPressed() || m_open ? Jb::alpha(ink, 0.14) : isHovered() ? Jb::alpha(ink, 0.09) : Jb::alpha(ink, 0.05));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double icon = dp(18);
    paintJbIcon(p, JbIcon::Globe, QRectF(dp(12), (height() - icon) / 2.0, icon, icon), ink);
    const double tx = dp(12) + icon + dp(6);
    const double tw = m_text.naturalWidth() + 1;
    const QSizeF ts = m_text.size(tw);
    m_text.paint(p, QPointF(tx, (height() - ts.height()) / 2.0), tw, ink);
    // A small caret: the button opens a menu.
    const double cx = tx + tw + dp(4) + dp(7), cy = height() / 2.0 + dp(1);
    p.setPen(QPen(Jb::alpha(ink, 0.7), dp(1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF caret[3] = {{cx - dp(3.5), cy - dp(2)}, {cx, cy + dp(1.8)}, {cx + dp(3.5), cy - dp(2)}};
    p.drawPolyline(caret, 3);
}

QCoro::Task<void> LangButton::openMenu()
{
    OverlayHost *host = OverlayHost::of(this);
    Navigator *nav = host ? host->navigator() : Navigator::rootOf(this);
    if (!nav || m_open)
        co_return;
    CoGuard alive(this);
    const double menuW = dp(kMenuWidth);
    // The bottom right corner of the button, 6 further down; taking off the menu's width lines up
    // the two right edges.
    const QPoint corner = mapTo(nav, QPoint(width(), height() + dpi(6)));
    RouteOptions options = RouteOptions::menu(QPoint(corner.x() - int(menuW), corner.y()));
    m_open = true;
    update();
    auto *menu = new LangMenu;
    const std::optional<int> picked = co_await nav->push<int>(menu, options);
    if (!alive)
        co_return;
    m_open = false;
    update();
    // No value means the menu went without a choice; the range test keeps an index outside the
    // list away from kLangs.at.
    if (!picked || *picked < 0 || *picked >= kLangs.size())
        co_return;
    const MvLang lang = kLangs.at(*picked);
    mvApplyLang(lang);
    storeLang(lang);
}

// --- LangMenu ---

// One language of the menu: a pressable row (Tab, Enter and Space; read by its name).
class LangRow : public MvPressable {
public:
    LangRow(MvLang lang, std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent), m_lang(lang)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(mvLangOwnName(lang));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF r = QRectF(rect());
        // Focus is painted like hover, so keyboard users see which row Enter would take.
        if (isPressed() || isHovered() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isPressed() ? Jb::pick(d) : Jb::hover(d));
            p.drawRoundedRect(r, dp(10), dp(10));
        }
        const bool chosen = m_lang == mvLang();
        p.setFont(uiFont(15, chosen ? 600 : 400));
        p.setPen(chosen ? Jb::accent(d) : Jb::ink(d));
        // The right 40 stay free for the tick, which is 18 wide and ends 14 from the edge.
        p.drawText(r.adjusted(dp(14), 0, -dp(40), 0), Qt::AlignVCenter | Qt::AlignLeft, mvLangOwnName(m_lang));
        if (chosen) {
            const double s = dp(18);
            paintJbIcon(p, JbIcon::Check, QRectF(r.right() - dp(14) - s, r.center().y() - s / 2, s, s), Jb::accent(d));
        }
    }

private:
    MvLang m_lang;
};

LangMenu::LangMenu(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(dpi(kMenuWidth));
    for (int i = 0; i < kLangs.size(); ++i) {
        auto *row = new LangRow(kLangs.at(i), [this, i] { pick(i); }, this);
        m_rows << row;
        // The menu opens with the keyboard on the language in use.
        if (kLangs.at(i) == mvLang())
            setFocusProxy(row);
    }
    // With a proxy set, focus given to the menu lands on that row; a language outside kLangs
    // leaves the menu itself as the target.
    setFocusPolicy(Qt::StrongFocus);
    placeRows();
}

QSize LangMenu::sizeHint() const { return QSize(dpi(kMenuWidth), int(dp(kMenuPad) * 2 + dp(kRow) * kLangs.size())); }

QString LangMenu::scriptTitle() const { return L(QStringLiteral("语言")); }

QStringList LangMenu::scriptLabels() const
{
    QStringList out;
    for (MvLang lang : kLangs)
        out << mvLangOwnName(lang);
    return out;
}

// Acts as a tap on the row with that name: the labels come in row order, so the index found is
// also the row's. False for an unknown label.
bool LangMenu::scriptTap(const QString &label)
{
    const int i = int(scriptLabels().indexOf(label));
    if (i < 0)
        return false;
    pick(i);
    return true;
}

std::vector<SoftShadow> LangMenu::castShadows() const
{
    return {{QRectF(rect()), dp(14), QColor(0, 0, 0, dark() ? 0x66 : 0x26), dp(24), QPointF(0, dp(8))}};
}

QRectF LangMenu::rowRect(int index) const
{
    // Row 2 starts at 6 + 2 * 44 = 94 at scale 1.
    return QRectF(dp(kMenuPad), dp(kMenuPad) + index * dp(kRow), width() - 2 * dp(kMenuPad), dp(kRow));
}

void LangMenu::placeRows()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setGeometry(rowRect(i).toRect());
}

void LangMenu::resizeEvent(QResizeEvent *) { placeRows(); }

// Outside a route there is nothing to close, and the choice is dropped.
void LangMenu::pick(int index)
{
    if (Route *r = Navigator::routeOf(this))
        r->close(index);
}

void LangMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.setPen(d ? QPen(QColor(255, 255, 255, 0x12), 1.0) : Qt::NoPen);
    p.setBrush(d ? QColor(0x213049) : QColor(Qt::white));
    // Inset by half a pixel, so the 1 px border of dark mode lies wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dp(14), dp(14));
}

} // namespace mv
