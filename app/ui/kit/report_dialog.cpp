/*
 * Builds the report dialog from reason chips, a text field and two actions, and hands its outcome
 * to an awaiting caller. A chip tap goes through choose and an edit through the field's
 * textChanged handler; both end in refresh, which lets Submit be used only while there is some
 * reason text. Submit and cancel each store the result, emit closedWith and then finish the
 * dialog. The coroutine at the end pushes the dialog on a navigator and awaits that outcome.
 */
#include "ui/kit/report_dialog.h"

#include "core/lang.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>

namespace mv {

namespace {

// These source strings identify the chips and become part of the submitted text; only the chip's
// label is translated. Editing one changes what is reported.
const char *const kReasons[] = {"垃圾广告", "色情低俗", "诈骗", "辱骂骚扰", "其他"};

constexpr double kChipHeight = 32;
constexpr double kChipPad = 14;
constexpr double kChipGap = 8;
constexpr double kFieldLine = 22;
constexpr double kSide = 24; // the dialog's side margin, as its title

// The chips in rows that wrap (the kit's flow layout), inside the dialog's side margins.
class ChipRows : public MvView {
public:
    explicit ChipRows(QWidget *parent = nullptr) : MvView(parent)
    {
        m_flow = new FlowLayout(this);
        place();
    }
    void add(ReportChip *chip) { m_flow->addWidget(chip); }

protected:
    void envChanged(int changes) override
    {
        // Margins and gaps are stored in the layout as scaled pixels, so a new scale has to set
        // them again.
        if (changes & UiChangeScale)
            place();
    }

private:
    void place()
    {
        m_flow->setContentsMargins(int(dp(kSide)), int(dp(4)), int(dp(kSide)), int(dp(12)));
        m_flow->setSpacings(int(dp(kChipGap)), int(dp(kChipGap)));
    }
    FlowLayout *m_flow;
};

// The field and the two actions below it.
class ActionRow : public MvView {
public:
    ActionRow(ReportAction *cancel, ReportAction *submit, QWidget *parent = nullptr) : MvView(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(int(dp(kSide)), int(dp(8)), int(dp(12)), 0);
        layout->setSpacing(int(dp(4)));
        // The stretch takes the spare width and pushes both actions to the right end.
        layout->addStretch(1);
        layout->addWidget(cancel);
        layout->addWidget(submit);
    }
};

} // namespace

// Keeps the untranslated source for comparing and reporting, and its translation for display and
// the accessible name.
ReportChip::ReportChip(const QString &source, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_source(source), m_text(L(source), uiFont(14))
{
    setAccessibleName(m_text.text());
    setFocusPolicy(Qt::StrongFocus);
}

void ReportChip::setChosen(bool chosen)
{
    m_chosen = chosen;
    // The highlight is only a colour, so the chosen state is also given as text for assistive
    // tools; the null string clears it.
    setAccessibleDescription(chosen ? L(QStringLiteral("已选")) : QString());
    update();
}

QSize ReportChip::sizeHint() const
{
    return QSize(int(std::ceil(m_text.naturalWidth() + 2 * dp(kChipPad))), int(dp(kChipHeight)));
}

void ReportChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    // The corner radius is half the box height, which gives a pill: a 32 pixel chip has a 31 pixel
    // box and a radius of 15.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor fill = m_chosen ? Jb::accent(d) : Jb::field(d);
    if (!m_chosen && (isHovered() || hasFocus()))
        fill = Jb::hover(d);
    p.fillPath(shape, fill);
    if (hasFocus()) {
        p.setPen(QPen(Jb::accent(d), dp(1.5)));
        p.drawPath(shape);
    }
    const QColor ink = m_chosen ? QColor(Qt::white) : Jb::ink(d);
    // Text wider than the room between the pads is held to that room. At scale 1 a chip 84 wide
    // with text 56 wide gives min(56, 57) = 56, drawn from x = 14.
    const double tw = std::min<double>(width() - 2 * dp(kChipPad), m_text.naturalWidth() + 1);
    m_text.paint(p, QPointF((width() - tw) / 2, (height() - m_text.lineBox()) / 2), tw, ink);
}

void ReportChip::envChanged(int) { m_text.setFont(uiFont(14)); }

ReportAction::ReportAction(const QString &label, bool strong, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_strong(strong), m_text(label, uiFont(15, strong ? 600 : 400))
{
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ReportAction::sizeHint() const
{
    return QSize(int(std::ceil(m_text.naturalWidth() + dp(32))), int(dp(40)));
}

void ReportAction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (isActive() && (isHovered() || hasFocus())) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), dp(12), dp(12));
        p.fillPath(shape, Jb::hoverWash(d));
    }
    QColor c = Jb::accent(d);
    if (m_strong)
        c = isActive() ? Jb::danger() : Jb::faint(d);
    // The weight is chosen at each paint because refresh can switch the active state at any edit
    // or chip tap.
    m_text.setFont(uiFont(15, m_strong && isActive() ? 600 : 400));
    const double tw = std::min<double>(width(), m_text.naturalWidth() + 1);
    m_text.paint(p, QPointF((width() - tw) / 2, (height() - m_text.lineBox()) / 2), tw, c);
}

void ReportAction::envChanged(int) { m_text.setFont(uiFont(15, m_strong ? 600 : 400)); }

ReportDialog::ReportDialog(const QString &title, QWidget *parent)
    : JbDialog(QStringLiteral("report"), title, QString(), parent)
{
    auto *flow = new ChipRows;
    for (const char *reason : kReasons) {
        const QString source = QString::fromUtf8(reason);
        // The lambda holds its own copy of the source, so it stays valid after the loop moves on.
        auto *chip = new ReportChip(source, [this, source] { choose(source); });
        flow->add(chip);
        m_chips << chip;
    }
    addContent(flow);

    m_field = new QPlainTextEdit;
    m_field->setPlaceholderText(L(QStringLiteral("写下举报原因（选填）")));
    m_field->setAccessibleName(L(QStringLiteral("写下举报原因（选填）")));
    // Tab moves on to the actions instead of typing a tab into the explanation.
    m_field->setTabChangesFocus(true);
    m_field->setFont(uiFont(15));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setMinimumHeight(int(dp(2 * kFieldLine + 16)));
    m_field->setMaximumHeight(int(dp(5 * kFieldLine + 16)));
    m_field->setFixedHeight(int(dp(2 * kFieldLine + 16)));
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Base, Jb::field(this));
    pal.setColor(QPalette::Text, Jb::ink(this));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(this));
    m_field->setPalette(pal);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_field->toPlainText();
        if (text.size() > kMaxExplanation) {
            QTextCursor cursor = m_field->textCursor();
            // Read before the text is replaced, since setPlainText puts the cursor back at the
            // start. With 310 characters, a cursor at 310 lands at 300 and one at 120 stays there.
            const int position = std::min<int>(cursor.position(), kMaxExplanation);
            // Keeps setPlainText from running this handler again. The block ends with this branch,
            // and the height and the Submit state are still updated below.
            QSignalBlocker block(m_field);
            m_field->setPlainText(text.left(kMaxExplanation));
            cursor = m_field->textCursor();
            cursor.setPosition(position);
            m_field->setTextCursor(cursor);
        }
        // Grows from two lines to five with its text.
        const int lines = std::clamp(int(m_field->document()->size().height()), 2, 5);
        // A QPlainTextEdit document reports its height in lines, not pixels. Before scaling, three
        // lines give 3 * 22 + 16 = 82; one line is raised to two (60) and eight are cut to five
        // (126).
        m_field->setFixedHeight(int(dp(lines * kFieldLine + 16)));
        if (QWidget *box = m_field->parentWidget())
            box->updateGeometry();
        updateGeometry();
        refresh();
    });
    auto *fieldBox = new MvView;
    auto *fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(int(dp(kSide)), 0, int(dp(kSide)), 0);
    fieldLayout->addWidget(m_field);
    addContent(fieldBox);

    m_cancel = new ReportAction(L(QStringLiteral("取消")), false, [this] { cancel(); });
    m_submit = new ReportAction(L(QStringLiteral("提交")), true, [this] { submit(); });
    addContent(new ActionRow(m_cancel, m_submit));
    // Must come after the field and Submit exist, as it uses both. Submit starts inactive because
    // nothing is chosen or typed.
    refresh();
}

QString ReportDialog::reasonText() const
{
    // Trimming makes an explanation of blanks alone count as none, so it cannot enable Submit.
    const QString typed = m_field->toPlainText().trimmed();
    if (m_chosen.isEmpty())
        return typed;
    if (typed.isEmpty())
        return m_chosen;
    // "诈骗" with " abc " typed gives "诈骗：abc". The 300 limit covers the field alone, so the joined
    // text can be longer.
    return m_chosen + QStringLiteral("：") + typed;
}

void ReportDialog::choose(const QString &source)
{
    // Tapping the chosen chip again clears the choice. No chip has an empty source, so the loop
    // then unmarks them all.
    m_chosen = m_chosen == source ? QString() : source;
    for (ReportChip *c : std::as_const(m_chips))
        c->setChosen(c->source() == m_chosen);
    refresh();
}

void ReportDialog::refresh()
{
    m_submit->setActive(canSubmit());
    m_submit->update();
}

void ReportDialog::submit()
{
    // Checked here too, so an empty reason is not sent even if the call does not depend on the
    // button's state.
    if (!canSubmit())
        return;
    // Stored before the signal, so a slot that calls result() already sees the final text.
    m_result = reasonText();
    emit closedWith(m_result);
    finish(*m_result);
}

void ReportDialog::cancel()
{
    m_result.reset();
    emit closedWith(std::nullopt);
    finish();
}

QCoro::Task<std::optional<QString>> showReportDialog(QWidget *context, QString title)
{
    // Without a navigator the caller gets the same nullopt as after a cancel and cannot tell the
    // two apart.
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new ReportDialog(title);
    co_return co_await nav->push<QString>(dialog, RouteOptions::dialog(QColor(0, 0, 0, 0x8A), true));
}

} // namespace mv
