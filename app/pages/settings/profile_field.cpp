/*
 * Paints a label, a rounded box and a counter around a frameless child editor, which is a line
 * edit or a plain text edit depending on the line limit; the pointer to the other kind stays null,
 * and methods branch on it. An edit runs enforce(), which cuts the text to the limit and emits
 * textChanged; in the multi-line form the editor is then placed anew for its new height. Painting,
 * size hint and placement share boxHeight() and the label height, so they must change together.
 */
#include "pages/settings/profile_field.h"

#include "core/lang.h"
#include "ui/kit/jb_style.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Unscaled sizes; each use passes them through dp() so that they follow the interface scale.
constexpr double kLabelH = 22;
constexpr double kCounterH = 20;
constexpr double kPadH = 14;
constexpr double kPadV = 11;
constexpr double kRadius = 12;

void styleEditor(QWidget *editor)
{
    editor->setAttribute(Qt::WA_TranslucentBackground);
    editor->setFont(uiFont(15));
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Jb::ink(isDark(editor)));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(isDark(editor)));
    editor->setPalette(pal);
    // The field paints its own box: a line edit left to the style filled it with the
    // style's base colour, a white bar in the dark theme.
    if (qobject_cast<QLineEdit *>(editor))
        editor->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}")
                                  .arg(Jb::ink(isDark(editor)).name()));
}

} // namespace

ProfileField::ProfileField(const QString &label, const QString &hint, const QString &text, int maxLines,
                           int maxLength, QWidget *parent)
    : MvView(parent), m_label(label), m_hint(hint), m_lines(std::max(1, maxLines)), m_max(maxLength)
{
    QWidget *editor = nullptr;
    if (m_lines == 1) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setPlaceholderText(hint);
        connect(m_line, &QLineEdit::textChanged, this, [this] { enforce(); });
        editor = m_line;
    } else {
        m_area = new QPlainTextEdit(this);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setPlaceholderText(hint);
        m_area->setTabChangesFocus(true);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->document()->setDocumentMargin(0);
        // The text decides how many lines the box needs, so each change also tells the layout and
        // resizes the editor.
        connect(m_area, &QPlainTextEdit::textChanged, this, [this] {
            enforce();
            updateGeometry();
            place();
        });
        editor = m_area;
    }
    editor->setAccessibleName(label);
    editor->installEventFilter(this);
    styleEditor(editor);
    setText(text);
}

QWidget *ProfileField::editor() const { return m_line ? static_cast<QWidget *>(m_line) : m_area; }

QString ProfileField::text() const { return m_line ? m_line->text() : m_area->toPlainText(); }

void ProfileField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_area->setPlainText(text);
    // Needed as well as the editor's signal: a line edit given the text it already has, such as an
    // empty one at the start, emits nothing.
    enforce();
}

int ProfileField::used() const { return graphemeCount(text()); }

QString ProfileField::counter() const { return QStringLiteral("%1/%2").arg(used()).arg(m_max); }

void ProfileField::setLocked(bool locked)
{
    if (m_line)
        m_line->setReadOnly(locked);
    else
        m_area->setReadOnly(locked);
}

void ProfileField::enforce()
{
    // Writing the cut text back fires the editor's change signal and enters here again; the flag
    // ends that inner call, so one cut emits textChanged once, with the kept text.
    if (m_enforcing)
        return;
    const QString now = text();
    if (graphemeCount(now) > m_max) {
        m_enforcing = true;
        // With a limit of 5, a paste that makes 7 clusters keeps the first 5, and no cluster is
        // split.
        const QString kept = graphemeLeft(now, m_max);
        if (m_line) {
            m_line->setText(kept);
            m_line->setCursorPosition(int(kept.size()));
        } else {
            m_area->setPlainText(kept);
            // setPlainText() puts the cursor at the start, so it is moved to the end for typing to
            // go on there.
            QTextCursor c = m_area->textCursor();
            c.movePosition(QTextCursor::End);
            m_area->setTextCursor(c);
        }
        m_enforcing = false;
    }
    update();
    emit textChanged(text());
}

int ProfileField::boxHeight() const
{
    const double line = QFontMetricsF(uiFont(15)).lineSpacing();
    int lines = 1;
    if (m_area) {
        const double w = std::max(1, m_area->viewport()->width());
        lines = 0;
        const QFontMetricsF fm(uiFont(15));
        for (QTextBlock b = m_area->document()->begin(); b.isValid(); b = b.next()) {
            const double bw = fm.horizontalAdvance(b.text());
            // A paragraph 450 wide in a viewport of 200 counts as ceil(2.25) = 3 lines; an empty
            // one still counts as 1.
            lines += std::max(1, int(std::ceil(bw / w)));
        }
        lines = std::clamp(lines, 1, m_lines);
    }
    // Three lines of 18 at scale 1 give 3 × 18 + 2 × 11 = 76.
    return int(std::ceil(lines * line + 2 * dp(kPadV)));
}

QSize ProfileField::sizeHint() const
{
    return QSize(dpi(320), int(dp(kLabelH) + boxHeight() + dp(kCounterH)));
}

QSize ProfileField::minimumSizeHint() const { return QSize(dpi(160), sizeHint().height()); }

void ProfileField::resizeEvent(QResizeEvent *) { place(); }

void ProfileField::place()
{
    QWidget *e = editor();
    const int top = int(dp(kLabelH));
    e->setGeometry(int(dp(kPadH)), top + int(dp(kPadV)), std::max(0, width() - 2 * int(dp(kPadH))),
                   std::max(0, boxHeight() - 2 * int(dp(kPadV))));
}

bool ProfileField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        // Repaints the accent outline; the event is then passed on, so the editor still handles
        // its focus.
        update();
    }
    return MvView::eventFilter(watched, event);
}

void ProfileField::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeTheme))
        styleEditor(editor());
    // Done for any change, since the box height comes from the font and the scale.
    updateGeometry();
    place();
}

void ProfileField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.setFont(uiFont(13, 600));
    p.setPen(Jb::accent(d));
    p.drawText(QRectF(dp(4), 0, width() - dp(8), dp(kLabelH) - dp(4)), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF box(0.5, dp(kLabelH) + 0.5, width() - 1, boxHeight() - 1);
    QPainterPath shape;
    shape.addRoundedRect(box, dp(kRadius), dp(kRadius));
    p.fillPath(shape, Jb::card(d));
    if (m_focused) {
        p.setPen(QPen(Jb::accent(d), 1));
        p.drawPath(shape);
    }
    p.setFont(uiFont(12));
    // Turns to the danger colour on reaching the limit, not past it, as enforce() cuts anything
    // longer.
    p.setPen(used() >= m_max ? Jb::danger() : Jb::sub(d));
    p.drawText(QRectF(0, box.bottom() + dp(2), width() - dp(4), dp(kCounterH) - dp(2)),
               Qt::AlignRight | Qt::AlignVCenter, counter());
}

} // namespace mv
