/*
 * Builds three dialogs as coroutines that share one shape. Each finds the navigator, fills a
 * JbDialog, pushes it and stays suspended until a button, a swatch or Enter calls finish; finish
 * without a value comes back as an empty optional, the same as when there is no navigator.
 * Handlers hold weak pointers to the widgets, since the widgets may go before the handlers do. The
 * last two functions are a pair for pages that rebuild their controls: one reads the focused name
 * before the rebuild, the other gives the focus back after it.
 */
#include "pages/groups/group_dialogs.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/groups/group_rules.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace mv {

namespace {

QLabel *fieldLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;").arg(Jb::sub(false).name()).arg(dpi(13)));
    l->setContentsMargins(dpi(4), dpi(6), 0, dpi(2));
    return l;
}

// The introduction field: filled, rounded, accent border while focused; Tab leaves it.
QPlainTextEdit *introField(const QString &text, bool dark)
{
    auto *e = new QPlainTextEdit;
    e->setPlainText(text);
    e->setPlaceholderText(L(QStringLiteral("写一点群介绍，也可以留空")));
    e->setAccessibleName(L(QStringLiteral("群简介")));
    e->setTabChangesFocus(true);
    const int line = e->fontMetrics().lineSpacing();
    // Between three and five text lines plus padding; longer text scrolls. With a line of 18 px
    // and dpi(20) giving 20, that is 74 to 110 px.
    e->setMinimumHeight(line * 3 + dpi(20));
    e->setMaximumHeight(line * 5 + dpi(20));
    // The two-string arg call fills %1 and %2 together, and each later call fills the lowest
    // number left, so the calls must stay in this order.
    e->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid transparent;border-radius:%3px;"
                                    "padding:%4px;} QPlainTextEdit:focus{border:1.4px solid %5;}")
                         .arg(Jb::field(dark).name(), Jb::ink(dark).name())
                         .arg(dpi(14))
                         .arg(dpi(6))
                         .arg(Jb::brand().name()));
    return e;
}

class Swatch : public JbFocusPressable {
public:
    // Colours are indexed from 0 but the spoken name counts from 1, so index 0 reads as "头像背景 1"
    // and swatches can be told apart without seeing them.
    Swatch(int index, std::function<void()> onTap)
        : JbFocusPressable(L(QStringLiteral("头像背景")) + QStringLiteral(" %1").arg(index + 1), std::move(onTap)),
          m_index(index)
    {
        setFixedSize(dpi(44), dpi(44));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::avatarColors().at(m_index));
        // The disc is inset by 4 and the ring below by 1, which leaves the ring room around the
        // colour inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        if (hasKeyboardFocus() || isHovered()) {
            QPainterPath ring;
            ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            paintFocusRing(p, ring);
        }
    }

private:
    int m_index;
};

// The dialog lays its content from edge to edge: the fields and the list sit in a box
// with the dialog's side margins.
QWidget *inDialogMargins(std::initializer_list<QWidget *> parts)
{
    // The layout makes the parts children of the box, top to bottom in the order given, so they
    // are freed with it.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(dpi(24), 0, dpi(24), 0);
    column->setSpacing(dpi(4));
    for (QWidget *w : parts)
        column->addWidget(w);
    return box;
}

} // namespace

QCoro::Task<std::optional<GroupProfileAnswer>> showGroupProfileDialog(QWidget *context, QString name, QString intro)
{
    // Looked up before any widget is made, so returning early leaves nothing behind to free.
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    const bool dark = Jb::darkOf(context);
    auto *dialog = new JbDialog(QStringLiteral("groupProfile"), L(QStringLiteral("群资料")), QString());
    dialog->setMaximumWidth(dpi(380));
    auto *nameField = new AuthField(JbIcon::None, L(QStringLiteral("填写群名称")));
    nameField->edit()->setAccessibleName(L(QStringLiteral("群名称")));
    nameField->setText(name);
    QPlainTextEdit *introEdit = introField(intro, dark);
    dialog->addContent(inDialogMargins({fieldLabel(L(QStringLiteral("群名称"))), nameField,
                                        fieldLabel(L(QStringLiteral("群简介"))), introEdit}));
    const QPointer<JbDialog> d = dialog;
    const QPointer<AuthField> n = nameField;
    const QPointer<QPlainTextEdit> i = introEdit;
    // Shared by the button and Enter. Only the name is trimmed, and an empty one is answered as it
    // is, so the caller decides what that means.
    const auto save = [d, n, i] {
        if (d && n && i)
            d->finish(GroupProfileAnswer{n->text().trimmed(), i->toPlainText()});
    };
    QObject::connect(nameField, &AuthField::submitted, dialog, save);
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    dialog->addButton(L(QStringLiteral("保存")), save);
    // The dialog is pushed only by the statement after this, so the focus request is queued for a
    // later turn of the event loop. By then the field may be gone, hence the test.
    QMetaObject::invokeMethod(nameField->edit(), [n] {
        if (n)
            n->edit()->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
    co_return co_await nav->push<GroupProfileAnswer>(dialog, RouteOptions::dialog());
}

QCoro::Task<std::optional<QStringList>> showInviteDialog(QWidget *context, QList<Person> candidates)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    const bool dark = Jb::darkOf(context);
    auto *dialog = new JbDialog(QStringLiteral("invite"), L(QStringLiteral("邀请好友")), QString());
    auto *search = new AuthField(JbIcon::Search, L(QStringLiteral("搜索")));
    search->edit()->setAccessibleName(L(QStringLiteral("搜索")));
    auto *list = new QListWidget;
    list->setAccessibleName(L(QStringLiteral("邀请好友")));
    // Comes to 360 units against rows of 52, so just under seven rows fit before the list scrolls.
    list->setFixedHeight(dpi(420) - dpi(60));
    list->setFrameShape(QFrame::NoFrame);
    // The box is drawn by the sheet (the plain style drew a black square in the dialog),
    // filled with the accent when ticked; a picked row is not highlighted apart from it.
    list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;color:%1;font-size:%2px;}"
                                       "QListWidget::item:selected{background:%3;color:%1;}"
                                       "QListWidget::indicator{width:%4px;height:%4px;border:2px solid %5;"
                                       "border-radius:%6px;background:transparent;}"
                                       "QListWidget::indicator:checked{background:%7;border-color:%7;}")
                            .arg(Jb::ink(dark).name())
                            .arg(dpi(15))
                            .arg(Jb::hover(dark).name(QColor::HexArgb))
                            .arg(dpi(16))
                            .arg(Jb::sub(dark).name())
                            .arg(dpi(4))
                            .arg(Jb::accent(dark).name()));
    // Items are added in the candidates' order and the list is not sorted, so row n stays
    // candidate n; the search filter below relies on that.
    for (const Person &p : candidates) {
        auto *item = new QListWidgetItem(p.title() + QChar(u'\n') + p.userID, list);
        // The visible text joins title and ID, so the ID is stored apart for the tick handler to
        // read back.
        item->setData(Qt::UserRole, p.userID);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(dpi(300), dpi(52)));
    }
    auto *none = new QLabel(L(QStringLiteral("没有找到")));
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("color:%1;").arg(Jb::sub(dark).name()));
    none->hide();
    dialog->addContent(inDialogMargins({search, list, none}));
    // One list shared by the tick handler, the button and refresh, kept alive by whichever of them
    // lasts longest.
    auto picked = std::make_shared<QStringList>();
    const QPointer<JbDialog> d = dialog;
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    JbDialogButton *go = dialog->addButton(L(QStringLiteral("邀请")), [d, picked] {
        // An empty pick does not finish the dialog, so an answer that holds a list names at least
        // one friend.
        if (d && !picked->isEmpty())
            d->finish(*picked);
    });
    const QPointer<JbDialogButton> goButton = go;
    const auto refresh = [goButton, picked] {
        if (goButton)
            goButton->setActive(!picked->isEmpty());
    };
    // Run once before any tick so that the button starts inactive.
    refresh();
    // Connected after the rows are filled, so filling them does not run it. The signal reports any
    // change to an item, not just ticks, hence the test against adding an ID twice. Ticking A and
    // B, then unticking and ticking A again, leaves B, A.
    QObject::connect(list, &QListWidget::itemChanged, dialog, [picked, refresh](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked) {
            if (!picked->contains(id))
                picked->append(id);
        } else {
            picked->removeAll(id);
        }
        refresh();
    });
    // A tap anywhere on a row ticks or unticks it, not only on its box. A tap on the box is
    // already taken by the list (before the click is reported): the state at the press
    // tells the two apart.
    auto pressedState = std::make_shared<Qt::CheckState>(Qt::Unchecked);
    QObject::connect(list, &QListWidget::itemPressed, dialog,
                     [pressedState](QListWidgetItem *item) { *pressedState = item->checkState(); });
    QObject::connect(list, &QListWidget::itemClicked, dialog, [pressedState](QListWidgetItem *item) {
        // On an unticked row, a click on the text finds it unticked at both press and click, so it
        // is ticked here. A click on the box finds it unticked at the press and ticked at the
        // click, so it is left alone. The change made here runs the itemChanged handler, which
        // updates picked.
        if (item->checkState() == *pressedState)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    const QPointer<QListWidget> l = list;
    const QPointer<QLabel> n = none;
    QObject::connect(search, &AuthField::textChanged, dialog, [l, n, candidates](const QString &text) {
        if (!l || !n)
            return;
        int shown = 0;
        for (int row = 0; row < l->count(); ++row) {
            const bool pass = inviteCandidatePasses(candidates.at(row), text);
            // Hiding a row leaves its tick and picked as they are, so a search never loses a
            // choice.
            l->item(row)->setHidden(!pass);
            shown += pass ? 1 : 0;
        }
        n->setVisible(shown == 0);
    });
    const QPointer<AuthField> s = search;
    QMetaObject::invokeMethod(search->edit(), [s] {
        if (s)
            s->edit()->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
    co_return co_await nav->push<QStringList>(dialog, RouteOptions::dialog());
}

QCoro::Task<std::optional<int>> showGroupColorDialog(QWidget *context)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("groupColor"), L(QStringLiteral("头像背景")), QString());
    auto *row = new QWidget;
    auto *flow = new QHBoxLayout(row);
    flow->setContentsMargins(0, dpi(4), 0, dpi(4));
    flow->setSpacing(dpi(6));
    const QPointer<JbDialog> d = dialog;
    // Each swatch captures its own i by value and finishes with it, so a tap is the answer and no
    // save button is needed.
    for (int i = 0; i < Jb::avatarColors().size(); ++i)
        flow->addWidget(new Swatch(i, [d, i] {
            if (d)
                d->finish(i);
        }));
    flow->addStretch(1);
    dialog->addContent(row);
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    co_return co_await nav->push<int>(dialog, RouteOptions::dialog());
}

// Call it before the old controls are deleted, while one of them still has the focus. A widget is
// not its own ancestor, so focus on the area itself gives an empty name, as do a null area and
// focus elsewhere.
QString focusedNameIn(const QWidget *area)
{
    QWidget *focused = QApplication::focusWidget();
    return focused && area && area->isAncestorOf(focused) ? focused->accessibleName() : QString();
}

bool focusNamesake(const QList<QWidget *> &made, const QString &name)
{
    // Many widgets have no accessible name, so an empty one would match the first of them that
    // takes Tab focus.
    if (name.isEmpty())
        return false;
    // A widget that was never shown also counts as hidden in Qt, so isHidden() alone would pass
    // over the new blocks; the attribute picks out those hidden or shown by an explicit call.
    for (QWidget *block : made) {
        // Blocks hidden on purpose (rows the filter hides) are passed over; blocks that
        // are new show on the next turn of the event loop.
        if (!block || (block->testAttribute(Qt::WA_WState_ExplicitShowHide) && block->isHidden()))
            continue;
        // The block comes first because findChildren returns only what is inside it, and the block
        // may be the control itself.
        QList<QWidget *> inside{block};
        inside << block->findChildren<QWidget *>();
        for (QWidget *w : std::as_const(inside)) {
            // Tests the Tab bit alone: Qt::StrongFocus contains it and matches, while
            // Qt::ClickFocus and Qt::NoFocus do not, so a label with the same name is passed over
            // unless Tab can reach it.
            if (w->accessibleName() == name && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return false;
}

} // namespace mv
