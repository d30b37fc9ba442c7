/*
 * Asks whether a refused requester is also to be blacklisted, and hands the answer back through
 * the navigator. showRefuseDialog() pushes the dialog and waits; refusing finishes it with the
 * tick as it stands, cancelling with no value. The tick is held by the row alone: each toggle
 * signals the dialog, which relabels its red button and takes its new height. The row measures and
 * paints itself, so heightForWidth() and paintEvent() must keep to the same sums.
 */
#include "pages/people/refuse_dialog.h"

#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace mv {

namespace {

constexpr double kSide = 24;
constexpr double kBox = 20;
constexpr double kGap = 14;
constexpr double kPadV = 11;
const QColor kBarrier(0, 0, 0, 0x99); // black at alpha 0.6

} // namespace

// ---------------------------------------------------------------- RefuseTickRow

RefuseTickRow::RefuseTickRow(QWidget *parent) : JbPressable([this] { toggle(); }, parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(title());
    m_title.setText(title());
    m_title.setLineHeight(1.35);
    m_sub.setLineHeight(1.35);
    m_sub.setText(subtitle());
    // Gives the texts their first fonts by the path a later change takes; inside a constructor the
    // call reaches this class's own version.
    envChanged(UiChangeScale);
    setAccessibleDescription(subtitle());
}

QString RefuseTickRow::title() const { return L("同时拉黑对方"); }

QString RefuseTickRow::subtitle() const
{
    return m_checked ? L("对方以后不能再给你发消息。") : L("不拉黑的话，对方以后还可以再打招呼。");
}

void RefuseTickRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(15));
        m_sub.setFont(uiFont(13));
    }
}

void RefuseTickRow::toggle()
{
    // The flip comes first because subtitle() reads it, and the signal last because the dialog's
    // handler measures the row with its new text.
    m_checked = !m_checked;
    m_sub.setText(subtitle());
    setAccessibleDescription(subtitle());
    updateGeometry();
    update();
    emit toggled(m_checked);
}

int RefuseTickRow::heightForWidth(int width) const
{
    const double inner = std::max(0.0, width - 2 * dp(kSide) - dp(kBox) - dp(kGap));
    const double h = m_title.size(inner).height() + dp(2) + m_sub.size(inner).height();
    // At least as tall as the box. The 0.01 keeps a rounding error from adding a pixel: text 40
    // high gives 61.99 and so 62, and a sum of 62.001 still gives 62.
    return int(std::ceil(std::max(h, dp(kBox)) + 2 * dp(kPadV) - 0.01));
}

QSize RefuseTickRow::sizeHint() const { return QSize(dpi(320), heightForWidth(dpi(320))); }

void RefuseTickRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    ink().paint(p, shape, d);
    const double textX = dp(kSide) + dp(kBox) + dp(kGap);
    const double inner = std::max(0.0, width() - textX - dp(kSide));
    // The middle of the title's first line, where the box is centred: it stays there however many
    // lines the subtitle wraps to.
    const double firstLine = dp(kPadV) + m_title.lineBox() / 2;
    const QRectF b(dp(kSide), firstLine - dp(kBox) / 2, dp(kBox), dp(kBox));
    JbCheckRow::paintBox(p, b, m_checked, d);
    if (hasFocus()) {
        p.setPen(QPen(Jb::accent(d), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(-dp(3), -dp(3), dp(3), dp(3)), dp(7), dp(7));
    }
    m_title.paint(p, QPointF(textX, dp(kPadV)), inner, Jb::ink(d));
    m_sub.paint(p, QPointF(textX, dp(kPadV) + m_title.size(inner).height() + dp(2)), inner, Jb::sub(d));
}

// ---------------------------------------------------------------- RefuseDialog

RefuseDialog::RefuseDialog(const QString &name, QWidget *parent)
    : JbDialog(QStringLiteral("refuse"), L("拒绝好友申请"), L("拒绝后会清除和「%s」的会话。", name), parent)
{
    m_row = new RefuseTickRow;
    addContent(m_row, m_row->title(), [this] { m_row->toggle(); }, true);
    m_cancel = addButton(L("取消"), [this] { finish(); });
    m_refuse = addButton(refuseLabel(false), [this] { refuse(); }, true);
    connect(m_row, &RefuseTickRow::toggled, this, [this](bool block) {
        m_refuse->setText(refuseLabel(block));
        // The two subtitles can wrap to different line counts, so the height is asked for again at
        // the same width.
        updateGeometry();
        resize(width(), heightForWidth(width()));
        // The width stays, so no resize lays the buttons out again: the new label
        // takes its room here.
        resizeEvent(nullptr);
    });
}

QString RefuseDialog::refuseLabel(bool block) { return block ? L("拒绝并拉黑") : L("拒绝"); }

void RefuseDialog::refuse() { finish(RefuseChoice{block()}); }

QStringList RefuseDialog::scriptLabels() const
{
    return {m_row->title(), m_cancel->label(), m_refuse->label()};
}

// Labels must match exactly. Once the row is ticked, "拒绝" matches nothing and gives false; the
// button is then "拒绝并拉黑".
bool RefuseDialog::scriptTap(const QString &label)
{
    // The confirm button answers to the label it shows now.
    if (label == m_refuse->label()) {
        m_refuse->click();
        return true;
    }
    if (label == m_cancel->label()) {
        m_cancel->click();
        return true;
    }
    if (label == m_row->title()) {
        m_row->toggle();
        return true;
    }
    return false;
}

QCoro::Task<std::optional<RefuseChoice>> showRefuseDialog(QWidget *context, QString name)
{
    Navigator *nav = dialogNavigator(context);
    // No navigator reads as a cancelled question. The dialog is made only after this check, so
    // none is left without an owner.
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new RefuseDialog(name);
    co_return co_await nav->push<RefuseChoice>(dialog, RouteOptions::dialog(kBarrier, true));
}

} // namespace mv
