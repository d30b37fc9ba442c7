/*
 * Lets the user name a group and tick friends, then creates it and closes with the result. The
 * ticks live in m_picked; Source reads them straight from the page when the list builds or updates
 * a row, and toggle() changes them and has the affected row redrawn. create() looks the ticked
 * friends up, sends those who may be added directly, and reports the rest. Progress and error text
 * live in m_creating and m_note, which reach the widgets only through refresh().
 */
#include "pages/groups/create_group_page.h"

#include "account/auth_field.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/people/page_button.h"
#include "pages/people/person_tile.h"
#include "services/mv_id.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/lazy_list.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

// One check row per friend.
class CreateGroupPage::Source : public LazyListSource {
public:
    // The page owns this source, so a plain reference is enough and friends and ticks are read
    // live, not from a copy.
    explicit Source(CreateGroupPage &page) : m_page(page) {}
    int rowCount() const override { return int(m_page.m_in.friends.size()); }
    QString rowKey(int index) const override { return m_page.m_in.friends.at(index).userID; }
    double estimateRow(int) const override { return 64; }
    QWidget *buildRow(int index) override
    {
        const Person &p = m_page.m_in.friends.at(index);
        PersonTileInputs t;
        t.title = p.title();
        t.subtitle = L(QStringLiteral("用户 ID %s"), mvPublicId(p.customID, p.userID));
        t.face = p.faceURL;
        t.avatarRadius = 20;
        t.checked = m_page.m_picked.contains(p.userID);
        // The handler holds a weak page pointer and its own copy of the ID, so a late tap finds
        // either a live page or null.
        const QPointer<CreateGroupPage> page = &m_page;
        const QString id = p.userID;
        t.onTap = [page, id] {
            if (page)
                page->toggle(id);
        };
        return new PersonTile(t);
    }
    // Only the tick changes once a row is built, so the tile is kept. The cast holds because
    // buildRow makes nothing but PersonTile.
    void updateRow(QWidget *row, int index) override
    {
        static_cast<PersonTile *>(row)->setChecked(m_page.m_picked.contains(m_page.m_in.friends.at(index).userID));
    }

private:
    CreateGroupPage &m_page;
};

CreateGroupPage::CreateGroupPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_source(std::make_unique<Source>(*this))
{
    setObjectName(QStringLiteral("createGroupPage"));
    setAccessibleName(L(QStringLiteral("创建群组")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<CreateGroupPage> self = this;
    layout->addWidget(new PageBar(L(QStringLiteral("创建群组")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    }));
    auto *head = new QWidget;
    auto *headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(dpi(16), dpi(4), dpi(16), dpi(6));
    headLayout->setSpacing(dpi(10));
    m_name = new AuthField(JbIcon::None, L(QStringLiteral("群名称")));
    m_name->edit()->setAccessibleName(L(QStringLiteral("群名称")));
    headLayout->addWidget(m_name);
    JbTextStyle sub;
    sub.size = 14;
    sub.colour = [](bool d) { return Jb::sub(d); };
    auto *hint = new JbText(L(QStringLiteral("选择好友。也可以先不选，建成空群。")), sub);
    QSizePolicy lines(QSizePolicy::Preferred, QSizePolicy::Minimum); // room for every line it wraps to
    lines.setHeightForWidth(true);
    hint->setSizePolicy(lines);
    headLayout->addWidget(hint);
    JbTextStyle red = sub;
    red.colour = [](bool) { return Jb::danger(); };
    m_noteText = new JbText(QString(), red);
    headLayout->addWidget(m_noteText);
    layout->addWidget(head);
    // Without friends m_list stays null, which is why toggle() and the destructor test it.
    if (m_in.friends.isEmpty()) {
        JbTextStyle centred = sub;
        centred.alignment = Qt::AlignHCenter;
        layout->addStretch();
        layout->addWidget(new JbText(L(QStringLiteral("还没有好友，可以先建空群")), centred));
        layout->addStretch();
    } else {
        m_list = new LazyList;
        m_list->setAccessibleName(L(QStringLiteral("好友")));
        m_list->setPadding(4, 8);
        m_list->setSource(m_source.get());
        layout->addWidget(m_list, 1);
    }
    auto *foot = new QWidget;
    auto *footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(dpi(16), dpi(8), dpi(16), dpi(16));
    m_create = new PageButton(L(QStringLiteral("创建")), PageButton::Look::filled, [self] {
        if (self)
            startDetached(self->create());
    });
    footLayout->addWidget(m_create);
    layout->addWidget(foot);
    // Enter in the name field takes the same path as the button; the m_creating test in create()
    // stops the two from starting twice.
    connect(m_name, &AuthField::submitted, this, [self] {
        if (self)
            startDetached(self->create());
    });
    refresh();
}

// Child widgets are deleted by the QWidget base after this class's members, so m_source goes
// before the list does. Detaching it here keeps the list from holding a pointer to a destroyed
// source.
CreateGroupPage::~CreateGroupPage()
{
    if (m_list)
        m_list->setSource(nullptr);
}

void CreateGroupPage::toggle(const QString &userID)
{
    // removeOne tells whether the ID was there, so one call both tests and unticks. A friend
    // ticked again goes to the end: A, B with A tapped twice becomes B, A.
    if (!m_picked.removeOne(userID))
        m_picked.append(userID);
    for (int i = 0; i < m_in.friends.size(); ++i) {
        if (m_in.friends.at(i).userID == userID && m_list)
            m_list->updateRows(i, 1);
    }
}

// Has to be called after each change of m_note or m_creating that should show; an empty note hides
// its line.
void CreateGroupPage::refresh()
{
    m_noteText->setText(m_note);
    m_noteText->setVisible(!m_note.isEmpty());
    m_create->setLabel(m_creating ? L(QStringLiteral("创建中")) : L(QStringLiteral("创建")));
    m_create->setEnabledLook(!m_creating);
}

QCoro::Task<> CreateGroupPage::create()
{
    if (m_creating)
        co_return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_note = L(QStringLiteral("请填写群名称"));
        refresh();
        co_return;
    }
    CoGuard alive(this);
    // Set before the first await, so a second tap or Enter during the requests returns at the top.
    m_creating = true;
    m_note.clear();
    refresh();
    // Copies kept in the coroutine stay valid if the page goes during a request, and ticks changed
    // meanwhile do not alter who is sent.
    std::shared_ptr<SocialApi> social = m_in.social;
    const QStringList picked = m_picked;
    try {
        // Friends who want to be asked, or not to be added at all, are left out: the
        // service refuses a create that names them.
        QSet<QString> direct;
        // With nobody ticked the lookup is skipped and the create goes out with no members, which
        // makes an empty group.
        if (!picked.isEmpty()) {
            const QList<Person> people = co_await social->findUsers(picked);
            if (!alive)
                co_return;
            for (const Person &p : people) {
                // An ID the lookup does not return never enters the set either, so it is treated
                // as left out.
                if (p.groupInvite == QLatin1String("open"))
                    direct.insert(p.userID);
            }
        }
        QStringList members;
        // Goes through picked because a QSet has no order. Ticks C, A, B with B not open send C,
        // A.
        for (const QString &id : picked) {
            if (direct.contains(id))
                members << id;
        }
        const GroupRoom group = co_await social->createGroup(members, name);
        if (!alive)
            co_return;
        CreatedGroup created{group, {}};
        QStringList leftOut;
        // Goes through the friends instead, so the same ticks give the names A, C and leave out B,
        // in the friend list's order.
        for (const Person &f : m_in.friends) {
            if (direct.contains(f.userID))
                created.memberNames << f.title();
            else if (picked.contains(f.userID))
                leftOut << f.title();
        }
        if (!leftOut.isEmpty())
            showCenterToast(this, L(QStringLiteral("%s 开启了进群保护，无法邀请"), leftOut.join(QStringLiteral("、"))));
        // This path returns before the reset at the end, so the flag is cleared here.
        m_creating = false;
        close(QVariant::fromValue(created));
        co_return;
    } catch (const ChatApiException &e) {
        // A failed lookup and a failed create both end here: the page stays open with its ticks
        // and shows the message, ready for another try.
        if (alive)
            m_note = e.message;
    }
    if (alive) {
        m_creating = false;
        refresh();
    }
}

QWidget *CreateGroupPage::initialFocus() { return m_name->edit(); }

void CreateGroupPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
