/*
 * Imports a Telegram sticker set from a pasted link, as a dialog plus the coroutine that shows it.
 * Enter in the field or the import button leads to start(), which launches follow(); that awaits
 * the run and, on success, finishes the dialog with the pack, which importTelegramPack() gets back
 * from the navigator and opens in a sheet. The progress and error shown come from the run object:
 * its changed signal calls refresh(), which reads them anew. Code that resumes after a wait checks
 * a QPointer or CoGuard before it touches the dialog.
 */
#include "stickers/import_dialog.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/sticker_api.h"
#include "stickers/enter_line_edit.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_import.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "stickers/wrapped_text.h"
#include "ui/toolkit/navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#ifndef ZINDLE_OUTSIDE_STICKER_HOST
// A build may define this beforehand; it has to be a plain string literal, because
// outsideSetLink() joins it to the neighbouring literals at compile time.
#define ZINDLE_OUTSIDE_STICKER_HOST "t.me"
#endif

namespace mv::stickers {

namespace {

// The link field: rounded on the input colour, no frame; Enter starts the import.
class LinkField : public EnterLineEdit {
public:
    LinkField()
    {
        setObjectName(QStringLiteral("importLink"));
        setFrame(false);
        setTextMargins(dpi(10), dpi(8), dpi(10), dpi(8));
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before QLineEdit opens its own on the same widget;
            // Qt allows one active painter per device at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            QColor fill = Jb::field(Jb::darkOf(this));
            if (!isEnabled())
                fill = Jb::alpha(fill, 0.6);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()), dp(10), dp(10));
        }
        QLineEdit::paintEvent(event);
    }
};

// The 18 px progress ring, a quarter further on every second.
class ImportSpinner : public QWidget {
public:
    ImportSpinner() { setFixedSize(dpi(18), dpi(18)); }
    void step(int seconds)
    {
        m_turn = seconds;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::accent(Jb::darkOf(this)), dp(2), Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Turn 0 starts at 90 degrees (the top) and sweeps 270 clockwise; turn 1 starts at 0, and
        // turn 5 at -360, which is the same place. The inset keeps the round pen inside the
        // widget.
        p.drawArc(QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)), (90 - m_turn * 90) * 16, -270 * 16);
    }

private:
    int m_turn = 0;
};

JbTextStyle secondary(double size)
{
    JbTextStyle s;
    s.size = size;
    s.lineHeight = 1.4;
    s.colour = [](bool dark) { return Jb::sub(dark); };
    return s;
}

} // namespace

QString outsideSetLink(const QString &name)
{
    return QStringLiteral("https://" ZINDLE_OUTSIDE_STICKER_HOST "/addstickers/") + name;
}

ImportDialog::ImportDialog(std::shared_ptr<StickerShelf> shelf, QWidget *parent)
    : JbDialog(QStringLiteral("stickerImport"), L(QStringLiteral("导入 Telegram 表情包")), QString(), parent),
      m_shelf(std::move(shelf))
{
    setMaximumWidth(dpi(420));
    // The callback captures the shelf rather than the dialog, so it uses no dialog members.
    const std::shared_ptr<StickerShelf> held = m_shelf;
    m_run = new StickerImportRun(m_shelf->api(), [held]() -> QCoro::Task<> { co_await held->sync(true); }, this);
    connect(m_run, &StickerImportRun::changed, this, [this] { refresh(); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(dpi(24), 0, dpi(24), 0);
    column->setSpacing(0);
    // The example and the hint name the build's host; the translations are keyed by the
    // whole text with that host.
    column->addWidget(new WrappedText(L(QStringLiteral("粘贴 Telegram 表情包的链接，例如 ") + outsideSetLink(QStringLiteral("名字"))
                                   + QStringLiteral("。静态、动态（.tgs）和视频表情都能导入。")),
                                 secondary(13.5)));
    column->addSpacing(dpi(12));
    auto *field = new LinkField;
    field->setPlaceholderText(outsideSetLink(QStringLiteral("…")));
    field->setAccessibleName(L(QStringLiteral("导入 Telegram 表情包")));
    field->setFont(uiFont(15));
    QPalette pal = field->palette();
    // LinkField paints its own rounded fill first, so the base colour must be transparent or the
    // line edit would draw over it.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Jb::ink(this));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(this));
    pal.setColor(QPalette::Disabled, QPalette::Text, Jb::sub(this));
    field->setPalette(pal);
    const QPointer<ImportDialog> self = this;
    field->onEnter = [self] {
        if (self)
            self->start();
    };
    m_field = field;
    column->addWidget(field);

    m_progress = new QWidget;
    auto *row = new QHBoxLayout(m_progress);
    row->setContentsMargins(0, dpi(14), 0, 0);
    row->setSpacing(dpi(10));
    m_spinner = new ImportSpinner;
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_progressText = new WrappedText(QString(), secondary(13));
    m_progressText->setObjectName(QStringLiteral("importProgress"));
    row->addWidget(m_progressText, 1);
    column->addWidget(m_progress);

    JbTextStyle red;
    red.size = 13;
    red.colour = [](bool) { return Jb::danger(); };
    m_errorText = new WrappedText(QString(), red);
    m_errorText->setObjectName(QStringLiteral("importError"));
    m_errorText->setContentsMargins(0, dpi(12), 0, 0);
    column->addWidget(m_errorText);
    column->addSpacing(dpi(10));
    column->addWidget(new WrappedText(L(QStringLiteral("导入的表情包任何人都能通过链接添加，请只导入你有权分享的内容。")),
                                 secondary(11.5)));
    addContent(content);

    addButton(L(QStringLiteral("取消")), [self] {
        if (self)
            self->finish();
    });
    addButton(L(QStringLiteral("导入")), [self] {
        if (self)
            self->start();
    });
    // Comes after both buttons are added, since refresh() touches them only when there are exactly
    // two. This first call also hides the progress row and the empty error line.
    refresh();

    // Waits for the event loop, so the focus is set after the constructor has returned; with the
    // field as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    // A set link on the clipboard fills the empty field.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const QClipboard *clip = QGuiApplication::clipboard();
        const QString text = clip ? clip->text().trimmed() : QString();
        // The field is tested when the timer fires, so text entered before that is kept. The link
        // is only filled in; the user still has to start the import.
        if (self->m_field->text().isEmpty() && looksLikeTelegramSet(text))
            self->m_field->setText(text);
    });
}

ImportDialog::~ImportDialog()
{
    // The run is a child of the dialog, and children are deleted in the QObject base destructor,
    // so it still exists here and can be closed first.
    if (m_run)
        m_run->close();
}

void ImportDialog::start()
{
    if (m_run->busy())
        return;
    startDetached(follow(m_field->text()));
}

// Takes the link by value, because the coroutine goes on after start() has returned. Without a
// pack in the result the dialog stays open, so the error text from the run remains readable and
// the user can try again.
QCoro::Task<> ImportDialog::follow(QString link)
{
    CoGuard alive(this);
    StickerImportRun *run = m_run;
    const std::optional<StickerImport> done = co_await run->start(link);
    // The guard comes first: the dialog may have been destroyed during the wait, and the lines
    // below use it.
    if (!alive || !done || !done->pack)
        co_return;
    if (done->skipped > 0)
        showCenterToast(this, L(QStringLiteral("有 %s 个表情没能导入"), QString::number(done->skipped)));
    finish(*done->pack);
}

void ImportDialog::refresh()
{
    const bool busy = m_run->busy();
    m_field->setEnabled(!busy);
    m_progress->setVisible(busy);
    if (busy) {
        m_progressText->setText(m_run->progressText());
        // The member is a plain QWidget because the spinner class is local to this file; the
        // constructor stores nothing else in it, which the cast relies on.
        static_cast<ImportSpinner *>(m_spinner)->step(m_run->seconds());
    }
    m_errorText->setText(m_run->error());
    m_errorText->setVisible(!m_run->error().isEmpty());
    const QList<JbDialogButton *> b = buttons();
    // Index 0 is cancel and 1 is import, the order in which they were added. The first button only
    // changes its label while busy; its action stays finish() without a pack.
    if (b.size() == 2) {
        b.at(0)->setText(busy ? L(QStringLiteral("后台继续")) : L(QStringLiteral("取消")));
        b.at(1)->setActive(!busy);
    }
    updateGeometry();
}

QCoro::Task<> importTelegramPack(QWidget *context, std::shared_ptr<StickerShelf> shelf)
{
    CoGuard alive(context);
    Navigator *nav = dialogNavigator(context);
    if (!nav || !shelf)
        co_return;
    auto *dialog = new ImportDialog(shelf);
    // A tap beside the dialog does not close it.
    const RouteOptions options = RouteOptions::dialog(QColor(0, 0, 0, 0x8A), false);
    // The navigator may have deleted the dialog by the time push() completes, so the raw pointer
    // must not be used after the wait.
    const QPointer<ImportDialog> shown = dialog;
    const std::optional<StickerPack> pack = co_await nav->push<StickerPack>(dialog, options);
    // Left (also while importing): the run stops at once; the service finishes the job.
    if (shown)
        shown->run()->close();
    // An empty result means the dialog was closed without an imported pack, so no sheet follows.
    if (!pack || !alive)
        co_return;
    PackSheetArgs args;
    args.known = *pack;
    co_await showStickerPack(context, shelf, args);
}

ImportDialog *openImportDialog(const QWidget *context)
{
    Navigator *nav = context ? dialogNavigator(const_cast<QWidget *>(context)) : nullptr;
    if (!nav)
        return nullptr;
    // Returns the first import dialog found in the order of the navigator's routes.
    for (Route *r : nav->routes())
        if (auto *d = qobject_cast<ImportDialog *>(r->page()))
            return d;
    return nullptr;
}

} // namespace mv::stickers
