/*
 * Finds one user by ID, shows them as a card and sends a friend request, or passes them to the
 * opener for a chat. The state sits in a few members (the person found, the note, the searching
 * and sending flags, the may-write answer), and refresh() draws the page from them, so the
 * coroutines change members first and then call refresh(). After each wait lookup() checks that
 * the page still exists and that no later lookup has begun; send() checks the former.
 */
#include "pages/people/add_friend_page.h"

#include "account/auth_field.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/people/page_button.h"
#include "pages/people/person_tile.h"
#include "services/dm_api.h"
#include "services/mv_id.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/after_frame.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The add policy of a user who takes no friend requests: refresh() then disables sending and hides
// the chat button.
const QString kClosed = QStringLiteral("closed");

JbTextStyle secondary(double size = 14)
{
    JbTextStyle s;
    s.size = size;
    s.colour = [](bool d) { return Jb::sub(d); };
    return s;
}

} // namespace

AddFriendPage::AddFriendPage(Inputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("addFriendPage"));
    setAccessibleName(L(QStringLiteral("添加好友")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The callbacks hold a QPointer instead of this, so one that runs after the page is destroyed
    // does nothing.
    const QPointer<AddFriendPage> self = this;
    m_bar = new PageBar(L(QStringLiteral("添加好友")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);

    auto *column = new FormColumn(560);
    column->setMargins(16, 8, 24);
    column->add(new JbText(L(QStringLiteral("输入对方的用户 ID。邮箱不公开，不能用来搜索。")), secondary()));
    m_id = new AuthField(JbIcon::Search, L(QStringLiteral("用户 ID")));
    m_id->edit()->setAccessibleName(L(QStringLiteral("用户 ID")));
    // This just fills the field; the lookup itself is started by showEvent().
    m_id->setText(m_in.initialID);
    // Enter looks up even while a lookup runs; only the latest answer is shown.
    connect(m_id, &AuthField::submitted, this, [self] {
        if (self)
            startDetached(self->lookup());
    });
    column->add(m_id, 12);
    m_find = new PageButton(L(QStringLiteral("查找")), PageButton::Look::filled, [self] {
        if (self)
            startDetached(self->lookup());
    });
    column->add(m_find, 12);
    JbTextStyle red;
    red.size = 14;
    red.colour = [](bool) { return Jb::danger(); };
    m_noteText = new JbText(QString(), red);
    column->add(m_noteText, 10);

    // The holder keeps the greeting and both buttons for the life of the page, so a typed greeting
    // survives each redraw; refresh() replaces just the card above them.
    m_cardHolder = new QWidget;
    auto *holder = new QVBoxLayout(m_cardHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(dpi(12));
    m_greeting = new AuthField(JbIcon::None, L(QStringLiteral("打招呼，对方同意后会成为第一条消息")));
    m_greeting->edit()->setAccessibleName(L(QStringLiteral("打招呼，对方同意后会成为第一条消息")));
    // The label stays empty until refresh() chooses it, as it depends on the policy of the person
    // found.
    m_send = new PageButton(QString(), PageButton::Look::filled, [self] {
        if (self)
            startDetached(self->send());
    });
    m_chat = new PageButton(L(QStringLiteral("发消息")), PageButton::Look::outlined, [self] {
        if (self && self->m_found && self->m_in.onChat)
            self->m_in.onChat(*self->m_found);
    });
    holder->addWidget(m_greeting);
    holder->addWidget(m_send);
    holder->addWidget(m_chat);
    column->add(m_cardHolder, 12);
    layout->addWidget(new FormScroll(column), 1);
    setTabOrder(m_id->edit(), m_find);
    refresh();
}

// Takes effect as a lookup only before the first show. Later calls change the text in the field,
// and nothing is looked up until the user asks.
void AddFriendPage::setInitialID(const QString &id)
{
    m_in.initialID = id;
    m_id->setText(id);
}

bool AddFriendPage::showsCard() const { return m_found.has_value(); }

QWidget *AddFriendPage::initialFocus() { return m_id->edit(); }

void AddFriendPage::showEvent(QShowEvent *event)
{
    MvPage::showEvent(event);
    if (m_startLookupDone)
        return;
    // The flag is set before the test for an empty ID, so a first show without an ID also uses up
    // the automatic lookup.
    m_startLookupDone = true;
    if (m_in.initialID.trimmed().isEmpty())
        return;
    // After the first frame, and only while the page is still shown.
    const QPointer<AddFriendPage> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            startDetached(self->lookup());
    });
}

// Redraws the page from its members. The card is built anew each time, while the other widgets
// just get new labels and states.
void AddFriendPage::refresh()
{
    m_find->setLabel(m_searching ? L(QStringLiteral("查找中")) : L(QStringLiteral("查找")));
    m_find->setEnabledLook(!m_searching);
    m_noteText->setText(m_note);
    m_noteText->setVisible(!m_note.isEmpty());
    if (m_card) {
        m_card->deleteLater();
        // The card is freed later by the event loop, so the pointer must be cleared now; otherwise
        // the next refresh() could use a card already deleted.
        m_card = nullptr;
    }
    m_cardHolder->setVisible(m_found.has_value());
    if (!m_found)
        return;
    const Person &p = *m_found;
    const bool closed = p.addPolicy == kClosed;
    PersonTileInputs tile;
    tile.title = p.title();
    tile.subtitle = L(QStringLiteral("用户 ID %s"), mvPublicId(p.customID, p.userID));
    tile.face = p.faceURL;
    m_card = new JbGroup({new PersonTile(tile)}, QString(), 16, QMarginsF(0, 0, 0, 0));
    // Index 0 puts the card above the greeting and the buttons. The cast relies on the layout the
    // constructor gave the holder.
    static_cast<QVBoxLayout *>(m_cardHolder->layout())->insertWidget(0, m_card);
    m_card->show();
    // Sending takes precedence over the policy. A closed policy gets the request label too, on a
    // button that looks disabled.
    m_send->setLabel(m_sending                                ? L(QStringLiteral("发送中"))
                     : p.addPolicy == QLatin1String("open") ? L(QStringLiteral("添加"))
                                                              : L(QStringLiteral("发送好友申请")));
    m_send->setEnabledLook(!m_sending && !closed);
    m_chat->setVisible(!closed);
    // The answer has three states: true and none leave the chat button usable, and just a known
    // false disables it, so a failed check does not block the chat.
    const bool refused = m_mayWrite.has_value() && !*m_mayWrite;
    m_chat->setLabel(refused ? L(QStringLiteral("对方只接收好友的消息")) : L(QStringLiteral("发消息")));
    m_chat->setEnabledLook(!refused);
}

// Works in stages: checks that need no server, the user's own ID, the search, then whether the
// person takes messages. The card is shown before the last stage, so it does not wait for that
// answer.
QCoro::Task<> AddFriendPage::lookup()
{
    const quint64 serial = ++m_lookupSerial;
    CoGuard alive(this);
    // The guard is tested first because reading m_lookupSerial needs a living page. If lookup 1 is
    // waiting when lookup 2 starts, the member becomes 2, and lookup 1 finds 1 != 2 and leaves
    // without changing anything.
    const auto latest = [&] { return alive && serial == m_lookupSerial; };
    const QString id = m_id->text().trimmed();
    if (id.isEmpty()) {
        m_note = L(QStringLiteral("请输入对方的用户 ID"));
        refresh();
        co_return;
    }
    const auto ownID = [this] {
        m_found.reset();
        m_mayWrite.reset();
        m_note = L(QStringLiteral("这是你自己的用户 ID"));
        refresh();
    };
    // The user ID must match exactly, while the custom ID below is compared without case: "Abc"
    // typed by the owner of "abc" counts as their own.
    if (id == m_in.myID) {
        ownID();
        co_return;
    }
    // The copy keeps the service alive across the waits even if the page and its inputs are
    // destroyed meanwhile.
    std::shared_ptr<SocialApi> social = m_in.social;
    try {
        const Person me = co_await social->myself();
        if (!latest())
            co_return;
        if (!me.customID.isEmpty() && me.customID.compare(id, Qt::CaseInsensitive) == 0) {
            ownID();
            co_return;
        }
    } catch (const ChatApiException &) {
        // The own-ID check is a courtesy: the lookup goes on without it.
    }
    if (!latest())
        co_return;
    m_searching = true;
    m_note.clear();
    m_found.reset();
    refresh();
    try {
        const std::optional<Person> person = co_await social->findUser(id);
        if (!latest())
            co_return;
        const Person me = co_await social->myself();
        if (!latest())
            co_return;
        m_mayWrite.reset();
        // A missing user, one who cannot be found and a block on either side give the same note,
        // so the page does not reveal which it was. The test for no person must come first, as the
        // others dereference it.
        const bool hidden = !person || !person->findable || person->blocked.contains(m_in.myID)
                            || me.blocked.contains(person->userID);
        if (hidden) {
            m_found.reset();
            m_note = L(QStringLiteral("没有这个用户 ID"));
        } else {
            m_found = *person;
            m_note = person->addPolicy == kClosed ? L(QStringLiteral("对方拒绝好友申请")) : QString();
        }
        // The search ends here, before the check for messages, so the find button is usable again
        // while that check runs.
        m_searching = false;
        refresh();
        if (m_found) {
            const QString foundID = m_found->userID;
            const DmApi dm(social->session());
            try {
                const QStringList ids(1, foundID);
                const DmLook look = co_await dm.look(ids);
                if (latest() && m_found && m_found->userID == foundID) {
                    // An ID absent from the answer counts as unknown, not as refused.
                    m_mayWrite = look.open.contains(foundID) ? std::optional<bool>(look.open.value(foundID))
                                                             : std::nullopt;
                    refresh();
                }
            } catch (const ChatApiException &) {
                // Unknown: the chat button stays as it is.
            }
        }
    } catch (const ChatApiException &e) {
        // The person found was already cleared before the search, so a failed search shows the
        // message without a card.
        if (latest())
            m_note = e.message;
    }
    if (latest()) {
        m_searching = false;
        refresh();
    }
}

QCoro::Task<> AddFriendPage::send()
{
    if (!m_found || m_sending)
        co_return;
    CoGuard alive(this);
    m_sending = true;
    refresh();
    std::shared_ptr<SocialApi> social = m_in.social;
    // ID and greeting are copied before the wait, since a lookup may replace the person found
    // while the request is under way.
    const QString userID = m_found->userID;
    const QString text = m_greeting->text();
    try {
        co_await social->addFriend(userID, text);
        if (alive) {
            // Members are settled before close(), and nothing touches the page after it.
            m_sending = false;
            close(true);
        }
        co_return;
    } catch (const ChatApiException &e) {
        if (alive)
            m_note = e.message;
    }
    if (alive) {
        m_sending = false;
        refresh();
    }
}

void AddFriendPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
