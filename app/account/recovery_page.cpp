/*
 * Builds a form page from parts that a derived page adds in order: lines, fields, code rows,
 * buttons and a notice. Each add method puts its part in the column, and those for inputs and
 * buttons also record it in lists that showState() uses to lock the form. The order of the calls
 * matters, because addButton() reads the recorded inputs to decide where Enter leads from a code
 * field. Messages and the busy flag go through setLines() and setBusy(), which both end in
 * showState().
 */
#include "account/recovery_page.h"

#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "account/code_request.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

namespace {
QColor fieldOnPage(bool dark) { return dark ? QColor(0x1C2739) : QColor(Qt::white); }
} // namespace

RecoveryPage::RecoveryPage(const QString &title, bool onPageColour, QWidget *parent)
    : MvPage(parent), m_onPageColour(onPageColour)
{
    // Tells Qt not to clear the background first, so paintEvent() has to fill the whole rectangle,
    // as it does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool pageColour = onPageColour;
    m_bar = new PageBar(
        title, [pageColour](bool d) { return pageColour ? Jb::page(d) : Jb::surface(d); }, [this] { close(); });
    layout->addWidget(m_bar);
    m_column = new FormColumn(440);
    m_column->setMargins(24, 12, 32);
    layout->addWidget(new FormScroll(m_column), 1);
}

void RecoveryPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_onPageColour ? Jb::page(this) : Jb::surface(this));
}

JbText *RecoveryPage::addLine(const QString &text, double gap)
{
    JbTextStyle style;
    style.size = 15;
    style.colour = [](bool d) { return Jb::sub(d); };
    style.lineHeight = 1.45;
    auto *line = new JbText(text, style);
    m_column->add(line, gap);
    return line;
}

// Must be called in form order: m_inputs decides which field follows a code field, while m_fields
// is the list locked during a request.
AuthField *RecoveryPage::addField(JbIcon icon, const QString &hint, double gap)
{
    auto *field = new AuthField(icon, hint);
    if (m_onPageColour)
        field->setFill(&fieldOnPage);
    m_fields.push_back(field);
    m_inputs.push_back(field);
    m_column->add(field, gap);
    return field;
}

VerifyCodeRow *RecoveryPage::addCodeRow(const QString &hint, std::function<QCoro::Task<bool>()> send, double gap)
{
    auto *row = new VerifyCodeRow(hint, std::move(send));
    if (m_onPageColour)
        row->field()->setFill(&fieldOnPage);
    // The row is locked as a whole, so its inner field goes into m_inputs for the Enter order but
    // not into m_fields.
    m_rows.push_back(row);
    m_inputs.push_back(row->field());
    m_waitingCodes.push_back(row->field());
    m_column->add(row, gap);
    return row;
}

// Call it after the fields that belong to the button. With address, code and new password added
// first, Enter in the code field moves to the password; with the code field last, it clicks the
// button. The next field is fixed here, so one added later is not considered.
AuthButton *RecoveryPage::addButton(const QString &label, std::function<QCoro::Task<void>()> action, double gap)
{
    auto *button = new AuthButton(label, [action] {
        if (action)
            startDetached(action());
    });
    m_buttons.push_back(button);
    m_column->add(button, gap);
    // Enter in a code field moves to the next field before this button, or presses it.
    for (AuthField *code : m_waitingCodes) {
        // The search finds its field because addCodeRow() puts the same pointer in both lists, so
        // stepping one past it is valid.
        const auto at = std::find(m_inputs.begin(), m_inputs.end(), code);
        AuthField *next = at + 1 != m_inputs.end() ? *(at + 1) : nullptr;
        connect(code, &AuthField::submitted, button, [next, button] {
            if (next)
                next->setFocus();
            else
                button->click();
        });
    }
    // Emptied so that a later button does not connect the same code fields again and make one
    // Enter do two things.
    m_waitingCodes.clear();
    return button;
}

void RecoveryPage::addNotice(double gap)
{
    m_notice = new AuthNotice;
    // Room for a two-line notice is kept, so a notice that comes or goes moves nothing.
    m_notice->setReservedLines(2);
    m_column->add(m_notice, gap);
}

// Replaces both texts, so an empty string clears a line. setError() passes the current info along,
// which shows again once the error is cleared.
void RecoveryPage::setLines(const QString &error, const QString &info)
{
    m_error = error;
    m_info = info;
    showState();
}

void RecoveryPage::setBusy(bool busy)
{
    m_busy = busy;
    showState();
}

void RecoveryPage::showState()
{
    // The notice is optional: the pointer stays null until addNotice() is called. An error hides
    // the info text without erasing it.
    if (m_notice) {
        const QString text = !m_error.isEmpty() ? m_error : m_info;
        m_notice->setNotice(text, !m_error.isEmpty());
    }
    for (AuthField *f : m_fields)
        f->setLocked(m_busy);
    for (VerifyCodeRow *r : m_rows)
        r->setRowEnabled(!m_busy);
    for (AuthButton *b : m_buttons)
        b->setActive(!m_busy);
    m_column->relayout();
    emit stateChanged();
}

QCoro::Task<bool> RecoveryPage::sendTo(QString address, CodePurpose purpose)
{
    const CoGuard alive(this);
    // The callback holds its own copy of the guard, since a report may come after the page has
    // gone; it is then dropped.
    const std::function<void(const QString &, const QString &)> report = [this, alive](const QString &error,
                                                                                        const QString &info) {
        if (alive)
            setLines(error, info);
    };
    const bool sent = co_await requestCode(this, address, purpose, report);
    co_return sent;
}

} // namespace mv
