/*
 * Shows one person's profile card with the actions and rows that fit the relation, and carries out
 * what is chosen there. The page is first built from its inputs; then up to four loads run side by
 * side, and each one rebuilds the column when it ends. Coroutines that go on using the page after
 * a wait check a guard first, since the page may close meanwhile. Blocking, unblocking and
 * deleting close the page with a result word such as "block" or "wipe", while a changed remark or
 * clean-up period keeps it open and rebuilds it.
 */
#include "pages/people/peer_page.h"

#include "pages/people/card_parts.h"

#include "account/auth_field.h"
#include "account/qr_sheet.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/mv_id.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_ring.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/net_image.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The face picture over a dark veil; any tap or Escape closes it.
class FaceViewer : public MvPage {
public:
    FaceViewer(const QString &url, const QString &name) : m_name(name)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(L(QStringLiteral("头像")));
        // The picture may arrive after the viewer was closed, so the callback holds a QPointer,
        // which turns null once the widget is destroyed.
        const QPointer<FaceViewer> self = this;
        loadNetImage(url, 1024, this, [self](const QImage &image) {
            if (self) {
                self->m_image = image;
                self->update();
            }
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor(0, 0, 0, 235));
        if (m_image.isNull())
            return;
        // Fits the picture into 90 % of the window with its proportions kept, enlarging small ones
        // too. In a 1000 x 800 window the limit is 900 x 720, so a square picture becomes 720 x
        // 720 and is drawn at (140, 40).
        const QSizeF fit = QSizeF(m_image.size()).scaled(QSizeF(size()) * 0.9, Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit), m_image);
    }
    void mouseReleaseEvent(QMouseEvent *) override { close(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)
            close();
        else
            MvPage::keyPressEvent(event);
    }
    // The viewer has no child to focus; it takes the focus itself so that the closing keys reach
    // keyPressEvent.
    QWidget *initialFocus() override { return this; }

private:
    QString m_name;
    QImage m_image;
};

} // namespace

QCoro::Task<> openFace(QWidget *context, QString faceURL, QString name)
{
    Navigator *nav = dialogNavigator(context);
    // The prefix test lets both http and https through; an empty address or any other kind of
    // string opens nothing.
    if (!nav || !faceURL.startsWith(QLatin1String("http")))
        co_return;
    // The colour given to the route is fully transparent, as the viewer paints its own veil.
    co_await nav->push<bool>(new FaceViewer(faceURL, name), RouteOptions::dialog(QColor(0, 0, 0, 0), true));
}

// The result keeps two answers apart: no value means cancelled (or no navigator to show the
// dialog), while an empty string is a real answer that clears the remark. A caller must therefore
// test the optional, not the text.
QCoro::Task<std::optional<QString>> showRemarkDialog(QWidget *context, QString remark)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new JbDialog(QStringLiteral("remark"), L(QStringLiteral("好友备注")), QString());
    auto *field = new AuthField(JbIcon::None, L(QStringLiteral("只有你能看到")));
    field->edit()->setMaxLength(32);
    field->edit()->setAccessibleName(L(QStringLiteral("好友备注")));
    field->setText(remark);
    dialog->addContent(field);
    const QPointer<JbDialog> d = dialog;
    const QPointer<AuthField> f = field;
    // Shared by the save button and the field's submitted signal, so both ways of confirming end
    // the dialog with the same value.
    const auto save = [d, f] {
        if (d && f)
            d->finish(f->text());
    };
    QObject::connect(field, &AuthField::submitted, dialog, save);
    dialog->addButton(L(QStringLiteral("取消")), [d] {
        if (d)
            d->finish();
    });
    dialog->addButton(L(QStringLiteral("保存")), save);
    // Queued so that the focus is set from the event loop, after the push below has been started;
    // at this point the dialog has not been handed to the navigator yet. Using the line edit as
    // context drops the call if the edit is destroyed first.
    QMetaObject::invokeMethod(field->edit(), [f] {
        if (f)
            f->edit()->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
    co_return co_await nav->push<QString>(dialog, RouteOptions::dialog());
}

PeerPage::PeerPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_person(m_in.person), m_blocked(m_in.blocked),
      m_autoDeleteDays(m_in.autoDeleteDays), m_stillFriend(m_in.isFriend)
{
    setObjectName(QStringLiteral("peerPage"));
    setAccessibleName(L(QStringLiteral("个人资料")));
    const CardPageFrame frame = cardPageFrame(this, L(QStringLiteral("个人资料")));
    m_bar = frame.bar;
    m_content = frame.content;
    m_column = frame.column;
    m_outer = frame.outer;
    // The menu must be in the bar before the first rebuild, which finds it by its object name and
    // decides whether it is visible.
    if (m_in.momentsMenu) {
        auto *menu = new JbRoundButton(JbIcon::More, {});
        menu->setOnTap([this, menu] { m_in.momentsMenu(menu); });
        menu->setObjectName(QStringLiteral("momentsMenu"));
        menu->setLabel(L(QStringLiteral("朋友圈权限")));
        menu->setToolTip(menu->accessibleName());
        menu->setFixedSize(36, 36);
        auto *holder = new QWidget; // the bar places its action by its size hint
        (new QHBoxLayout(holder))->addWidget(menu);
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        m_bar->setAction(holder);
    }
    rebuild();
    // The condition is the exact opposite of the one that starts loadCanWrite below, so the count
    // matches the loads that really run; change the two together. It is corrected before any load
    // starts because a QCoro task runs at once up to its first suspension and could reach loadDone
    // early.
    if (!m_in.canMessage || !m_in.onMessage || m_in.isFriend)
        --m_loadsLeft;
    startDetached(loadProfile());
    startDetached(loadBlocked());
    startDetached(loadRelation());
    if (m_in.canMessage && m_in.onMessage && !m_in.isFriend)
        startDetached(loadCanWrite());
}

bool PeerPage::isDeletedAccount() const { return isDeletedName(m_person.nickname); }

// Each load ends here exactly once while the page lives, after a failure as well as a success, so
// the count keeps falling and the page is redrawn with whatever is known by then.
void PeerPage::loadDone()
{
    --m_loadsLeft;
    rebuild();
}

QCoro::Task<> PeerPage::loadProfile()
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    try {
        const std::optional<Person> fresh = co_await social->findUser(id);
        if (!alive)
            co_return;
        if (fresh) {
            // The copy is taken after the wait, so a remark saved while the request was running is
            // kept. A blank nickname or an empty face address from the service does not replace
            // the one already shown, but an empty bio does, since a person may have cleared it.
            Person shown = m_person;
            if (!fresh->nickname.trimmed().isEmpty())
                shown.nickname = fresh->nickname;
            shown.bio = fresh->bio;
            if (!fresh->faceURL.isEmpty())
                shown.faceURL = fresh->faceURL;
            shown.findable = fresh->findable;
            shown.addPolicy = fresh->addPolicy;
            shown.groupInvite = fresh->groupInvite;
            shown.dropped = fresh->dropped;
            shown.customID = fresh->customID;
            m_person = shown;
            // Without an own ID the question cannot be answered and counts as not dropped.
            m_droppedMe = !m_in.myID.isEmpty() && fresh->dropped.contains(m_in.myID);
        }
    } catch (const ChatApiException &) {
    }
    // Reached after a failed request too: the page then keeps the person it was opened with.
    if (alive)
        loadDone();
}

QCoro::Task<> PeerPage::loadBlocked()
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> social = m_in.social;
    try {
        const QList<Person> list = co_await social->blacklist();
        if (!alive)
            co_return;
        bool listed = false;
        // The service returns the whole blacklist, so the state comes from searching it for this
        // person; an empty list means not blocked. If the request fails, the value from the inputs
        // stays.
        for (const Person &p : list)
            listed = listed || p.userID == m_person.userID;
        m_blocked = listed;
    } catch (const ChatApiException &) {
    }
    if (alive)
        loadDone();
}

QCoro::Task<> PeerPage::loadRelation()
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    // Kept here: the page may close while the second read runs.
    const QString myID = m_in.myID;
    try {
        const bool friends = co_await social->isStillFriend(id);
        bool dropped = false;
        // The second read is skipped when the page has closed or there is no own ID; dropped then
        // stays false, as it does when the user is not found.
        if (alive && !myID.isEmpty()) {
            const std::optional<Person> them = co_await social->findUser(id);
            dropped = them && them->dropped.contains(myID);
        }
        // Both answers are stored together after both reads. If either read throws, neither field
        // changes, so the page does not mix a new friend state with an old dropped state.
        if (alive) {
            m_stillFriend = friends;
            m_droppedMe = dropped;
        }
    } catch (const ChatApiException &) {
    }
    if (alive)
        loadDone();
}

QCoro::Task<> PeerPage::loadCanWrite()
{
    CoGuard alive(this);
    // A copy of the function object lives in the coroutine's frame, so it outlasts the page and
    // its inputs if the page closes during the wait.
    std::function<QCoro::Task<std::optional<bool>>()> ask = m_in.canMessage;
    try {
        const std::optional<bool> answer = co_await ask();
        // The answer has three states: yes, no and unknown. A failed request leaves the field as
        // it was, and rebuild treats unknown as allowed.
        if (alive)
            m_mayWrite = answer;
    } catch (const ChatApiException &) {
    }
    if (alive)
        loadDone();
}

// Builds the whole column anew from the current fields, so whoever changes one of them calls this
// afterwards. It also refills the label lists that actionLabels and rowTitles return, in the order
// shown. The bar and the shared tabs lie outside the column and are only shown or hidden.
void PeerPage::rebuild()
{
    // Has to come before the old widgets are taken down, as the focus is looked for among them;
    // restore at the end hands it to the new ones.
    m_refocus.note(m_content);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once but deleted only from the event loop, so a widget whose own handler
            // is still running is not destroyed under it. The layout item is a separate object
            // that takeAt hands over, hence its own delete.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QPointer<PeerPage> self = this;
    if (auto *menu = m_bar->findChild<QWidget *>(QStringLiteral("momentsMenu")))
        menu->setVisible(m_in.isFriend && !m_blocked);
    const bool deleted = isDeletedAccount();
    const QString title = m_person.title();
    const QString publicID = mvPublicId(m_person.customID, m_person.userID);

    // The card.
    QList<QWidget *> card;
    auto *avatar = new JbAvatar(title, 40, m_person.faceURL);
    std::function<void()> onFace;
    // With no web address onFace stays an empty function, so the face gets no viewer to open.
    if (m_person.faceURL.startsWith(QLatin1String("http"))) {
        onFace = [self] {
            if (self)
                startDetached(openFace(self, self->m_person.faceURL, self->m_person.title()));
        };
    }
    card << new CardFace(new JbRing(avatar, 2, 3), onFace, L(QStringLiteral("头像")));
    card << cardLine(title, 20, 700, [](bool d) { return Jb::ink(d); });
    const QString nick = m_person.nickname.trimmed();
    m_nicknameLine.clear();
    // The nickname gets a line of its own only when a remark is set and the nickname differs from
    // the title; otherwise the same name would appear twice.
    if (!m_person.remark.isEmpty() && !nick.isEmpty() && nick != title) {
        m_nicknameLine = L(QStringLiteral("昵称")) + QStringLiteral(": ") + nick;
        card << cardLine(m_nicknameLine, 14, 400, [](bool d) { return Jb::sub(d); });
    }
    card << new JbIdPill(publicID, [self] {
        if (self)
            self->copyID();
    }, [self] {
        if (self) {
            std::shared_ptr<SocialApi> social = self->m_in.social;
            // The lambda takes what it needs as parameters because these are copied into the
            // coroutine's frame, whereas captures would go with the temporary lambda when this
            // statement ends. The shared pointer held there keeps *api valid while the sheet is
            // open.
            startDetached([](QPointer<PeerPage> page, std::shared_ptr<SocialApi> api, QString name,
                             QString id) -> QCoro::Task<> {
                if (page)
                    co_await showUserQr(page, *api, name, id);
            }(self, social, self->m_person.title(), self->m_person.userID));
        }
    });
    const QString bio = m_person.bio.trimmed();
    card << (bio.isEmpty() ? cardLine(L(QStringLiteral("没有个性签名")), 14, 400, [](bool d) { return Jb::sub(d); })
                           : cardLine(bio, 14, 400, [](bool d) { return Jb::ink(d); }));

    std::vector<JbAction> actions;
    m_actions.clear();
    const bool showMessage = !m_blocked && m_in.onMessage && !deleted && !m_in.fromOpenChat;
    // Only a definite no counts as refused. The message button then stays in its place but gets no
    // tap handler, and the note under the actions gives the reason.
    const bool refused = m_mayWrite.has_value() && !*m_mayWrite;
    if (showMessage) {
        JbAction a{JbIcon::Chat, L(QStringLiteral("发消息")), {}};
        if (!refused)
            a.onTap = [self] {
                if (self && self->m_in.onMessage)
                    self->m_in.onMessage();
            };
        actions.push_back(a);
    }
    if (!m_blocked && !m_in.isFriend && !deleted)
        actions.push_back({JbIcon::PersonAdd, L(QStringLiteral("添加好友")), [self] {
                               if (self)
                                   startDetached(self->addFriend());
                           }});
    if (!m_blocked && m_in.isFriend && m_in.canCall) {
        actions.push_back({JbIcon::Phone, L(QStringLiteral("语音")), [self] {
                               if (self)
                                   self->close(QStringLiteral("call:voice"));
                           }});
        actions.push_back({JbIcon::Video, L(QStringLiteral("视频")), [self] {
                               if (self)
                                   self->close(QStringLiteral("call:video"));
                           }});
    }
    if (!m_blocked && m_in.fromOpenChat)
        actions.push_back({JbIcon::Search, L(QStringLiteral("搜索")), [self] {
                               if (self)
                                   self->close(QStringLiteral("search"));
                           }});
    for (const JbAction &a : actions)
        m_actions << a.label;
    // True exactly when the message or add-friend action exists, and those are pushed first. A
    // friend opened from elsewhere with calls allowed gets message, voice, video and true; the
    // same friend opened from the open chat gets voice, video, search and false.
    const bool primary = showMessage || (!m_blocked && !m_in.isFriend && !deleted);
    if (!actions.empty())
        card << new JbActionRow(actions, primary);
    m_note = showMessage && refused;
    if (m_note)
        card << cardLine(L(QStringLiteral("对方只接收好友的消息")), 13, 400, [](bool d) { return Jb::sub(d); });
    m_column->addWidget(new JbHeroCard(card));

    // The rows.
    m_rows.clear();
    QList<QWidget *> first;
    if (m_in.isFriend && !m_blocked) {
        JbRowOptions o;
        o.icon = JbIcon::Edit;
        o.title = L(QStringLiteral("设置备注"));
        o.value = m_person.remark.isEmpty() ? L(QStringLiteral("未设置")) : m_person.remark;
        o.onTap = [self] {
            if (self)
                startDetached(self->remark());
        };
        first << new JbRow(o);
        m_rows << o.title;
    }
    // Not tied to the friend or blocked state, so the clean-up period can still be changed for a
    // blocked person.
    if (m_in.onAutoDelete) {
        JbRowOptions o;
        o.icon = JbIcon::Timer;
        o.title = L(QStringLiteral("自动清理聊天记录"));
        o.value = autoDeletePhrase(m_autoDeleteDays);
        o.onTap = [self] {
            if (self)
                startDetached(self->openAutoDelete());
        };
        first << new JbRow(o);
        m_rows << o.title;
    }
    if (m_in.momentsRow && !m_blocked && !deleted) {
        first << m_in.momentsRow();
        m_rows << L(QStringLiteral("朋友圈"));
    }
    if (!first.isEmpty())
        m_column->addWidget(new JbGroup(first, QString(), 58));
    QList<QWidget *> second;
    double inset = 58;
    // Blocked is tested before friend: someone who is both gets only the history and unblock rows.
    // A person who is neither leaves the list empty, and no second group is added. The blocked
    // rows carry no icon, and their group takes the smaller inset.
    if (m_blocked) {
        inset = 14;
        if (canOpenChat()) {
            JbRowOptions o;
            o.title = L(QStringLiteral("查看会话记录"));
            o.accent = true;
            o.onTap = [self] {
                if (self)
                    self->showHistory();
            };
            second << new JbRow(o);
            m_rows << o.title;
        }
        JbRowOptions o;
        o.title = L(QStringLiteral("解除黑名单"));
        o.accent = true;
        o.onTap = [self] {
            if (self)
                startDetached(self->unblock());
        };
        second << new JbRow(o);
        m_rows << o.title;
    } else if (m_in.isFriend) {
        JbRowOptions del;
        del.icon = JbIcon::Trash;
        del.title = L(QStringLiteral("删除好友"));
        del.danger = true;
        del.onTap = [self] {
            if (self)
                startDetached(self->deleteFriend());
        };
        second << new JbRow(del);
        m_rows << del.title;
        JbRowOptions blk;
        blk.icon = JbIcon::Block;
        blk.title = L(QStringLiteral("加入黑名单"));
        blk.danger = true;
        blk.onTap = [self] {
            if (self)
                startDetached(self->block());
        };
        second << new JbRow(blk);
        m_rows << blk.title;
    }
    if (!second.isEmpty())
        m_column->addWidget(new JbGroup(second, QString(), inset));
    placeSharedTabs();
    m_refocus.restore(m_content);
}

// Creates the shared tabs the first time they are wanted and afterwards only shows or hides them.
// They go into the outer layout, not the column that rebuild empties, so the same widget lasts
// through every reload.
void PeerPage::placeSharedTabs()
{
    const bool show = m_in.sharedTabs && (!m_blocked || canOpenChat());
    if (show && !m_shared) {
        QWidget *tabs = m_in.sharedTabs();
        // A factory that returns nothing leaves m_shared unset, so the next rebuild asks again.
        if (!tabs)
            return;
        m_shared = sharedTabsSection(tabs);
        m_outer->add(m_shared);
    }
    if (m_shared)
        m_shared->setVisible(show);
}

QStringList PeerPage::actionLabels() const { return m_actions; }
QStringList PeerPage::rowTitles() const { return m_rows; }
QString PeerPage::remarkValue() const { return m_person.remark.isEmpty() ? L(QStringLiteral("未设置")) : m_person.remark; }
bool PeerPage::showsNote() const { return m_note; }
QString PeerPage::nicknameLine() const { return m_nicknameLine; }

void PeerPage::toast(const QString &text) { showCenterToast(this, text); }

QCoro::Task<> PeerPage::openAutoDelete()
{
    Navigator *nav = navigator();
    if (!m_in.autoDeletePage || !m_in.onAutoDelete || !nav)
        co_return;
    CoGuard alive(this);
    const QPointer<PeerPage> self = this;
    // Handed to the clean-up page, which calls it with the chosen number of days. The row on this
    // page changes only after onAutoDelete has finished, so it does not show a period that was not
    // taken.
    std::function<QCoro::Task<>(int)> commit = [self](int days) -> QCoro::Task<> {
        if (!self)
            co_return;
        CoGuard pageAlive(self.data());
        const auto onAutoDelete = self->m_in.onAutoDelete;
        co_await onAutoDelete(days);
        if (pageAlive) {
            self->m_autoDeleteDays = days;
            self->rebuild();
        }
    };
    QWidget *page = m_in.autoDeletePage(m_autoDeleteDays, std::move(commit));
    RouteResult<std::any> closed = nav->push<std::any>(page, RouteOptions::page(QStringLiteral("/auto-delete")));
    (void)co_await closed;
}

void PeerPage::copyID()
{
    QGuiApplication::clipboard()->setText(mvPublicId(m_person.customID, m_person.userID));
    toast(L(QStringLiteral("已复制用户 ID")));
}

QCoro::Task<> PeerPage::remark()
{
    CoGuard alive(this);
    const std::optional<QString> text = co_await showRemarkDialog(this, m_person.remark);
    if (!alive || !text)
        co_return;
    // An empty text goes on to be saved, as it clears the remark; only a cancelled dialog stops
    // above.
    co_await saveRemark(*text);
}

QCoro::Task<> PeerPage::saveRemark(QString text)
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    try {
        // The service is asked first and the page changed only on success, so after an error the
        // old remark stays beside the toast.
        co_await social->setRemark(id, text);
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    Person changed = m_person;
    // The page keeps the trimmed text: " Bob " shows as "Bob", while a remark of spaces only
    // becomes empty, gives the "cleared" toast and turns the row value back to "未设置".
    changed.remark = text.trimmed();
    m_person = changed;
    toast(changed.remark.isEmpty() ? L(QStringLiteral("已清除备注")) : L(QStringLiteral("备注已保存")));
    rebuild();
}

// Sends the request without changing any field, so the add-friend action stays; success and
// failure differ only in the toast.
QCoro::Task<> PeerPage::addFriend()
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    const QString text = L(m_in.requestText);
    try {
        co_await social->addFriend(id, text);
        if (alive)
            toast(L(QStringLiteral("已发送好友申请")));
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

// Waits for a service call and turns its ChatApiException into a toast and false. True says only
// that the call went through, not that the page is still open, so callers test their own guard as
// well. Other exception types pass through.
QCoro::Task<bool> PeerPage::attempt(QCoro::Task<> step)
{
    CoGuard alive(this);
    try {
        co_await std::move(step);
        co_return true;
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
    co_return false;
}

QCoro::Task<> PeerPage::block()
{
    CoGuard alive(this);
    const bool yes = co_await showJbConfirm(this, L(QStringLiteral("加入黑名单")),
                                            L(QStringLiteral("双方都不能再发消息。对方会从聊天列表和好友里消失，聊天记录会保留。")),
                                            L(QStringLiteral("确定")), L(QStringLiteral("取消")));
    // A cancelled question and a page closed behind it end alike, before anything is sent.
    if (!alive || !yes)
        co_return;
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    QCoro::Task<> step = social->block(id);
    const bool done = co_await attempt(std::move(step));
    // After a failure the page stays open with the toast from attempt, so the user can try again.
    if (alive && done)
        close(QStringLiteral("block"));
}

QCoro::Task<> PeerPage::deleteFriend()
{
    CoGuard alive(this);
    const bool first = co_await showJbConfirm(this, L(QStringLiteral("删除好友")),
                                              L(QStringLiteral("删除后，对方的好友列表里也不会再有你。")),
                                              L(QStringLiteral("删除")), QString(), true);
    if (!alive || !first)
        co_return;
    // Deleting also clears the chat history, hence a second question; refusing either one ends
    // before the first service call.
    const bool second = co_await showJbConfirm(this, L(QStringLiteral("再次确认")),
                                               L(QStringLiteral("本操作会同时清除聊天记录")),
                                               L(QStringLiteral("删除好友")), QString(), true);
    if (!alive || !second)
        co_return;
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    // The two calls run in order as one step: if noteFriendRemoved throws, deleteFriend is not
    // called and attempt reports the failure. The handle and id are parameters, not captures, so
    // that they live in the coroutine's frame after the lambda itself is gone.
    QCoro::Task<> step = [](std::shared_ptr<SocialApi> api, QString userID) -> QCoro::Task<> {
        co_await api->noteFriendRemoved(userID);
        co_await api->deleteFriend(userID);
    }(social, id);
    const bool done = co_await attempt(std::move(step));
    if (alive && done)
        close(QStringLiteral("wipe"));
}

QCoro::Task<> PeerPage::unblock()
{
    CoGuard alive(this);
    // Read once before the question and used again after it, so what is done matches the text the
    // user agreed to even if a load changes the state while the dialog is open.
    const bool apply = needApply();
    const QString body = apply ? L(QStringLiteral("对方已将你删除。解除黑名单会同时向对方发出好友申请。"))
                               : L(QStringLiteral("解除后可以继续联系，之前的聊天记录还在。"));
    const bool yes = co_await showJbConfirm(this, L(QStringLiteral("解除黑名单")), body);
    if (!alive || !yes)
        co_return;
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_person.userID;
    QCoro::Task<> step = social->unblock(id);
    const bool done = co_await attempt(std::move(step));
    if (!alive || !done)
        co_return;
    if (apply) {
        const QString text = L(m_in.requestText);
        // The person is already unblocked here, so a failed friend request gives a toast but does
        // not stop the page from closing with "unblock".
        try {
            co_await social->addFriend(id, text);
        } catch (const ChatApiException &e) {
            if (alive)
                toast(e.message);
        }
        if (!alive)
            co_return;
    }
    close(QStringLiteral("unblock"));
}

// With a handler the chat is opened by it and this page stays; without one the page closes with
// "chat" as its result, leaving the opening to whoever pushed it.
void PeerPage::showHistory()
{
    if (m_in.onOpenChat)
        m_in.onOpenChat(m_person.userID);
    else
        close(QStringLiteral("chat"));
}

void PeerPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
