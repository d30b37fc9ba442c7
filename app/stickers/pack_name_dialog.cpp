/*
 * Asks for a pack title in a dialog and hands the text back as a coroutine's result. askPackName()
 * puts a NameBox into a JbDialog, wires the buttons and, when asked, Enter to finish it, then
 * waits on the navigator until the dialog closes. The callbacks hold QPointers, since the dialog
 * or its field may be gone by the time one runs.
 */
#include "stickers/pack_name_dialog.h"

#include "core/lang.h"
#include "stickers/enter_line_edit.h"
#include "stickers/pack_edit_lines.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

// The dialog's side margin, as for its title and the other dialogs' fields.
constexpr int kInset = 24;

// The field on its rounded fill, with the counter of used characters under it.
class NameBox : public MvView {
public:
    explicit NameBox(const PackNameAsk &ask)
    {
        m_edit = new EnterLineEdit;
        m_edit->setObjectName(QStringLiteral("packName"));
        m_edit->setMaxLength(kMaxPackTitle);
        m_edit->setText(ask.text.left(kMaxPackTitle));
        m_edit->setPlaceholderText(ask.hint);
        m_edit->setAccessibleName(ask.hint.isEmpty() ? ask.title : ask.hint);
        m_edit->setFrame(false);
        m_edit->setFont(uiFont(15));
        auto *column = new QVBoxLayout(this);
        // The side margins put the text 12 units inside the fill. The 22 below has to stay larger
        // than the 18 that paintEvent() leaves free for the counter; the difference is the 4 units
        // of fill under the text.
        column->setContentsMargins(dpi(kInset + 12), dpi(8), dpi(kInset + 12), dpi(22));
        column->addWidget(m_edit);
        // The counter is painted by this box and not by the edit, so a text change has to repaint
        // the box too.
        connect(m_edit, &QLineEdit::textChanged, this, [this] { update(); });
        paintField();
    }
    EnterLineEdit *edit() const { return m_edit; }

protected:
    void envChanged(int) override { paintField(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        const QRectF field(dp(kInset), 0, width() - 2 * dp(kInset), height() - dp(18));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::field(dark));
        p.drawRoundedRect(field, dp(10), dp(10));
        p.setPen(Jb::sub(dark));
        p.setFont(uiFont(12));
        // size() counts UTF-16 units, so an emoji stored as a surrogate pair adds two. Spaces at
        // the ends count as well, though the answer drops them.
        const QString counter = QStringLiteral("%1/%2").arg(m_edit->text().size()).arg(kMaxPackTitle);
        p.drawText(QRectF(field.left(), field.bottom() + dp(2), field.width() - dp(4), dp(16)),
                   Qt::AlignRight | Qt::AlignVCenter, counter);
    }

private:
    void paintField()
    {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Base, Jb::field(this));
        pal.setColor(QPalette::Window, Jb::field(this));
        pal.setColor(QPalette::Text, Jb::ink(this));
        pal.setColor(QPalette::PlaceholderText, Jb::sub(this));
        m_edit->setPalette(pal);
        m_edit->setFont(uiFont(15));
    }
    EnterLineEdit *m_edit = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> askPackName(QWidget *context, PackNameAsk ask)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("packName"), ask.title, QString());
    dialog->setMaximumWidth(dpi(380));
    auto *box = new NameBox(ask);
    dialog->addContent(box);
    const QPointer<JbDialog> d = dialog;
    const QPointer<EnterLineEdit> edit = box->edit();
    // A field holding just spaces finishes with an empty string, so a caller that needs a name has
    // to check for that.
    const auto answer = [d, edit] {
        if (d && edit)
            d->finish(edit->text().trimmed());
    };
    if (ask.enterAnswers)
        box->edit()->onEnter = answer;
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    dialog->addButton(ask.action, answer);
    // The field takes the keys as soon as the dialog is up.
    QTimer::singleShot(0, box->edit(), [edit] {
        if (edit)
            edit->setFocus(Qt::OtherFocusReason);
    });
    const RouteOptions options = RouteOptions::dialog();
    co_return co_await nav->push<QString>(dialog, options);
}

} // namespace mv::stickers
