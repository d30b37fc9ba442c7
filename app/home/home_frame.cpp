#include "home/home_frame.h"
#include "home/home_moments.h"
#include "home/home_moments_pane.h"

#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "bridge/desktop_inbox.h"
#include "bridge/picked_file.h"
#include "chat/conversation_view.h"
#include "home/home_chat_list.h"
#include "home/home_detail_host.h"
#include "home/home_friend_list.h"
#include "home/home_nav.h"
#include "home/home_page_state.h"
#include "home/home_pane.h"
#include "home/home_rail.h"
#include "home/home_rules.h"
#include "home/home_scan.h"
#include "home/home_search_focus.h"
#include "home/home_settings_list.h"
#include "home/home_slide.h"
#include "home/home_status.h"
#include "media/downloads_page.h"
#include "pages/groups/group_rules.h"
#include "services/channel_info.h"
#include "home/channel_pages.h"
#include "home/home_areas.h"
#include "services/group_invite.h"
#include "services/group_room.h"
#include "services/person.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_tab_bar.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/mv_pressable.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <tuple>
#include <vector>

namespace mv {

namespace {

QString keyOfActive(const HomePageState &home) { return home.screen().activeKey.value_or(QString()); }

// ---- The detail area's chat: the open conversation, or the empty chat ----------------------

class ChatPane : public MvView {
public:
    explicit ChatPane(HomePageState *home) : m_home(home) { setObjectName(QStringLiteral("chatPane")); }
    ~ChatPane() override { dropView(); }

    // Shows the thread; an open conversation of the same thread takes new inputs only
    // when `changed` says something it shows may have changed.
    void set(const ThreadPtr &thread, bool changed = true)
    {
        if (!thread) {
            dropView();
            update();
            return;
        }
        if (m_view && !changed && m_key == thread->key())
            return;
        m_key = thread->key();
        if (!m_view) {
            m_view = new ConversationView(this);
            m_view->setGeometry(rect());
            HomePageState *home = m_home;
            home->attachComposer([home] { return home->composer().draft().text(); },
                                 [home](const QString &text) {
                                     if (home->composer().draft().text() != text)
                                         home->composer().draft().setText(text);
                                 });
            m_view->clipboardFiles = [] { return pullClipboardFiles(); };
            m_view->show();
        }
        m_view->setInputs(m_home->conversationInputs(thread, m_view->state()->inputs().actionsSerial));
    }
    ConversationView *view() const { return m_view; }
    // What shows in the pane: the conversation, or the pane itself with the empty chat.
    QWidget *content() { return m_view ? static_cast<QWidget *>(m_view) : this; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_view)
            m_view->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        if (m_view)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.fillRect(rect(), d ? QColor(0x0E1624) : QColor(0xEEF2F8));
        const QString text = L(QStringLiteral("选择一个聊天开始发消息"));
        p.setFont(uiFont(13.5, 500));
        const double w = p.fontMetrics().horizontalAdvance(text) + dp(28);
        const QRectF chip(width() / 2.0 - w / 2, height() / 2.0 - dp(16), w, dp(32));
        p.setPen(Qt::NoPen);
        p.setBrush(d ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 18));
        p.drawRoundedRect(chip, dp(16), dp(16));
        p.setPen(d ? QColor(0xC9D3E3) : QColor(0x56627A));
        p.drawText(chip, Qt::AlignCenter, text);
    }

private:
    void dropView()
    {
        m_key.clear();
        if (!m_view)
            return;
        if (m_home)
            m_home->attachComposer({}, {});
        delete m_view;
        m_view = nullptr;
    }

    QPointer<HomePageState> m_home;
    ConversationView *m_view = nullptr;
    QString m_key; // the thread the conversation shows
};

// The 7-px strip over the list column's edge that drags the list width.
class SplitGrip : public MvView {
public:
    std::function<void(double dx)> onDrag;
    std::function<void()> onDragEnd;
    SplitGrip() { setCursor(Qt::SplitHCursor); }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_x = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const double x = event->globalPosition().x();
        if (onDrag)
            onDrag((x - m_x) / dp(1));
        m_x = x;
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (onDragEnd)
            onDragEnd();
    }

private:
    double m_x = 0;
};

} // namespace

// ---- Derivations -------------------------------------------------------------------------------

int savedMessageCount(const Thread &thread)
{
    int n = 0;
    for (const TextMessage &m : thread.shown())
        n += m.serviceKind().isEmpty() || isGroupInvite(m) ? 1 : 0;
    return n;
}

ChatHead chatHeadOf(const HomePageState &home, const Thread &t)
{
    ChatHead h;
    h.isSaved = home.rules().isSavedThread(t);
    const Ref<GroupRoom> group = t.isGroup ? home.account().people().groupOf(t.id) : nullptr;
    if (!t.isGroup && isAnnounceID(t.id)) {
        h.title = L(QStringLiteral("官方公告"));
        h.subtitle = L(QStringLiteral("频道"));
        h.readOnly = true;
        h.mayManagePins = true;
        return h;
    }
    h.title = h.isSaved ? L(QStringLiteral("收藏夹")) : shownNickname(t.title);
    if (h.isSaved) {
        h.subtitle = L(QStringLiteral("%s 条消息"), QString::number(savedMessageCount(t)));
        h.mayManagePins = true;
    } else if (t.isGroup) {
        const int64_t members = group ? group->memberCount : 1;
        const QString muted = group && group->status == 3 ? L(QStringLiteral(" · 禁言")) : QString();
        h.subtitle = groupMembersLine(members, muted);
        h.mayManagePins = home.account().people().moderates(t.id);
        h.reactionsOn = !group || group->settings.allowReactions;
    } else if (home.account().people().isFriend(t.id)) {
        h.subtitle = home.account().presence().line(t.id);
        h.peerOnline = h.subtitle == L(QStringLiteral("在线"));
        h.mayManagePins = true;
    } else {
        h.subtitle = L(QStringLiteral("还不是好友"));
        h.mayManagePins = true;
    }
    if (!t.isGroup && !h.isSaved) {
        const SocialBook &people = home.account().people();
        h.blocked = people.isBlocked(t.id) || people.isBlockedBy(t.id) || home.rules().isGone(t.id);
        h.dmClosed = !home.account().people().isFriend(t.id) && t.id != home.myID()
                     && !home.strangers().strangerMayWrite(t);
    }
    return h;
}

RowTileInfo rowTileOf(const HomePageState &home, const Thread &t, const QString &activeKey)
{
    RowTileInfo r;
    r.key = t.key();
    const bool saved = !t.isGroup && t.id == home.myID();
    const bool announce = !t.isGroup && isAnnounceID(t.id);
    const std::optional<TextMessage> last = t.lastShown();
    r.title = announce ? L(QStringLiteral("官方公告")) : saved ? L(QStringLiteral("收藏夹")) : shownNickname(t.title);
    r.preview = announce && !last ? L(QStringLiteral("频道")) : home.rowTexts().preview(t);
    r.draft = t.voiceDraft ? voiceDraftLine(t.voiceDraft->seconds) : t.draft;
    if (last)
        r.time = clockLabel(last->sendTime());
    else if (t.baseTime >= 1)
        r.time = clockLabel(t.baseTime);
    r.selected = r.key == activeKey;
    r.pinned = t.pinned;
    r.muted = t.muted;
    r.unread = t.unread;
    r.face = t.face;
    r.tone = t.color;
    r.mentioned = t.isGroup && !t.mentions.isEmpty();
    r.autoDeleteDays = home.account().threads().autoDeleteOf(t);
    r.checks = home.rowTexts().checks(t);
    r.typingNames = home.account().presence().typingNames(t.key());
    r.icon = announce ? 1 : saved ? 2 : 0;
    r.starred = announce || saved;
    r.channel = isChannelID(t.id);
    if (t.isGroup) {
        if (const auto mark = home.rowTexts().groupMark(t)) {
            r.senderName = mark->label;
            r.senderFace = mark->face;
        }
    }
    r.isGroup = t.isGroup;
    r.special = announce || saved;
    return r;
}

// ---- Frame ---------------------------------------------------------------------------------------

void HomeFrame::followDownloads()
{
    // The downloads: the list header's button, and the settings row's line following them.
    HomePageState *home = m_home;
    DownloadCenter *downloads = home->widget().seams ? home->widget().seams->downloads : nullptr;
    if (!downloads || m_followsDownloads)
        return;
    m_followsDownloads = true;
    m_chats->header()->setTrailing(new DownloadsButton(downloads, [home] { startDetached(home->pages().openDownloads()); }));
    connect(downloads, &DownloadCenter::changed, this, [this] {
        if (m_home->screen().tab == 2)
            fillLists();
    });
}

HomeFrame::HomeFrame(HomePageState *home, QWidget *parent) : MvView(parent), m_home(home)
{
    setObjectName(QStringLiteral("homeFrame"));
    // The frame fills all of itself with the surface: the window is never painted under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_chats = new ChatList(this);
    m_friends = new FriendList(this);
    m_settings = new SettingsList(this);
    m_moments = new MomentsPane;
    m_moments->setParent(this);
    m_rail = new TabRail(this);
    m_chatView = new ChatPane(home);
    m_chatView->setParent(this);
    m_chatSlide = new ChatSlide(m_chatView, this);
    m_chatSlide->onBack = [home] { home->navigation().swipeBack(); };
    auto *bar = new JbTabBar([home](int position) { home->navigation().onTab(tabAtPosition(position)); });
    bar->setParent(this);
    m_tabBar = bar;
    auto *grip = new SplitGrip;
    grip->setParent(this);
    grip->onDrag = [home, this](double dx) {
        home->setListWidth(dragListWidth(home->screen().listWidth, dx, width() / dp(1)));
    };
    grip->onDragEnd = [home] {
        if (home->screen().savedListWidth)
            LocalStore::setDouble(QString::fromLatin1(keys::listWidth), *home->screen().savedListWidth);
    };
    m_grip = grip;
    m_rail->onTab = [home](int tab) {
        if (tab == 3) // moments: back to the root page, on the moments tab
            home->areas().moments().openMoments();
        else
            home->navigation().onTab(tab);
    };

    // The chat list's callbacks.
    m_chats->onOpen = [home](const QString &key) {
        if (const ThreadPtr t = home->threads().value(key))
            home->openThread(t);
    };
    m_chats->onMenu = [home](const QString &key, QRect anchor) {
        if (const ThreadPtr t = home->threads().value(key))
            startDetached(home->menus().threadMenu(t, QRectF(anchor)));
    };
    m_chats->onAction = [home](const QString &key, const QString &action) {
        if (const ThreadPtr t = home->threads().value(key))
            startDetached(home->menus().threadAction(t, action));
    };
    QLineEdit *search = m_chats->search()->edit();
    // A click or Tab into the search keeps the focus there for every letter that follows.
    new SearchFocusKeeper(search, [alive = QPointer<HomePageState>(home)]() -> FocusHolder * {
        return alive ? alive->listSearch() : nullptr;
    });
    connect(search, &QLineEdit::textEdited, this, [home](const QString &text) {
        home->listSearchText().setText(text);
        home->keys().onChatQuery();
    });
    m_chats->search()->onDown = [chats = m_chats] { return focusFirstSearchRow(chats->list()); };
    m_chats->search()->onEscape = [home] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        return home->keys().onListSearchKey(home->listSearch(), &escape);
    };
    connect(m_friends->search()->findChild<QLineEdit *>(), &QLineEdit::textEdited, this, [home](const QString &text) {
        home->friendSearchText().setText(text);
        home->keys().onChatQuery();
    });
    // The entries: announcements, saved messages, requests, groups, channels.
    m_friends->onEntry = [home](int entry) {
        if (entry == 0)
            startDetached(home->peopleOpeners().openAnnounce(true));
        else if (entry == 1)
            home->peopleOpeners().openSaved();
        else if (entry == 2)
            startDetached(home->peopleOpeners().openApplies());
        else if (entry == 3) {
            home->areas().channelPages().showGroupsInLayer();
            home->peopleOpeners().openGroups();
        } else if (entry == 4)
            home->areas().channelPages().openChannels();
    };
    m_friends->onFriend = [home](const QString &userID) {
        if (const Person *p = home->account().people().friendOf(userID))
            home->peopleOpeners().openFriend(*p);
    };
    m_friends->onFriendMenu = [home](const QString &userID, QRect anchor) {
        for (const auto &p : home->account().people().friends())
            if (p && p->userID == userID)
                startDetached(home->menus().friendMenu(p, QRectF(anchor)));
    };
    m_settings->onRow = [home](const QString &row) {
        if (row == QLatin1String("profile"))
            startDetached(home->pages().editProfile());
        else if (row == QLatin1String("notifications"))
            startDetached(home->pages().openNotifications());
        else if (row == QLatin1String("security"))
            startDetached(home->pages().openSecurity());
        else if (row == QLatin1String("devices"))
            startDetached(home->pages().openDevices());
        else if (row == QLatin1String("privacy"))
            startDetached(home->pages().openPrivacy());
        else if (row == QLatin1String("blacklist"))
            startDetached(home->pages().openBlacklist());
        else if (row == QLatin1String("appearance"))
            startDetached(home->pages().openAppearance());
        else if (row == QLatin1String("stickers"))
            startDetached(home->pages().openMyStickers());
        else if (row == QLatin1String("language"))
            startDetached(home->pages().openLanguage());
        else if (row == QLatin1String("downloads"))
            startDetached(home->pages().openDownloadSettings());
        else if (row == QLatin1String("version"))
            startDetached(home->pages().openVersion());
        else if (row == QLatin1String("logout"))
            startDetached(home->accounts().logout());
        else if (row == QLatin1String("addAccount"))
            startDetached(home->accounts().addAccount());
        else if (row == QLatin1String("qr"))
            startDetached(showOwnQr(home));
    };
    m_settings->onAccount = [home](Ref<SavedAccount> account) { startDetached(home->accounts().switchAccount(account)); };
}

HomeFrame::~HomeFrame() = default;

QWidget *HomeFrame::banner() const { return m_bannerView; }

void HomeFrame::resizeEvent(QResizeEvent *)
{
    m_wholePass = true;
    rebuild();
}

void HomeFrame::envChanged(int)
{
    // Not during the change's own delivery: a rebuild replaces widgets it is reaching.
    QMetaObject::invokeMethod(this, [this] {
        m_wholePass = true;
        rebuild();
    }, Qt::QueuedConnection);
}

void HomeFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), Jb::surface(d));
    if (m_home->screen().pane.split) {
        // The list column's edge and the divider beside the detail area.
        const double x = m_rail->geometry().right() + 1;
        p.fillRect(QRectF(x, 0, dp(1), height()), Jb::line(d));
        const double divider = m_chats->geometry().right() + 1;
        p.fillRect(QRectF(divider, 0, dp(m_home->screen().pane.dividerWidth), height()), Jb::line(d));
    }
}

void HomeFrame::rebuild()
{
    ++m_rebuilds;
    layoutPass();
    fillLists();
    placeDetail();
    // The frame's own paint (its surface and the column lines) is redone only when what
    // it shows moved or changed colour; a changed row or message repaints only itself.
    const FrameLook look = frameLook();
    if (look != m_paintedLook) {
        m_paintedLook = look;
        update();
    }
}

HomeFrame::FrameLook HomeFrame::frameLook() const
{
    FrameLook look;
    look.size = size();
    look.dark = dark();
    look.split = m_home->screen().pane.split;
    if (look.split) {
        look.railRight = m_rail->geometry().right();
        look.listRight = m_chats->geometry().right();
        look.divider = m_home->screen().pane.dividerWidth;
    }
    return look;
}

void HomeFrame::layoutPass()
{
    HomePageState &h = *m_home;
    const double W = width() / dp(1);
    const double H = height() / dp(1);
    const MvPane pane = MvPane::from(QSizeF(W, H));
    const double L = pane.split ? splitListWidth(pane, W, h.screen().savedListWidth) : W;
    h.layoutChanged(pane, L);
    QWidget *bodies[] = {m_chats, m_friends, m_settings, m_moments};
    const int tab = std::clamp(h.screen().tab, 0, 3);
    QWidget *body = bodies[tab];
    for (QWidget *b : bodies)
        b->setVisible(b == body);
    if (pane.split) {
        const int rail = dpi(72);
        m_rail->show();
        m_rail->setGeometry(0, 0, rail, height());
        const int listLeft = rail + dpi(1);
        const int listW = dpi(L);
        for (QWidget *b : bodies)
            b->setGeometry(listLeft, 0, listW, height());
        m_tabBar->hide();
        const int detailLeft = listLeft + listW + std::max(1, dpi(pane.dividerWidth));
        m_chatSlide->setActive(false, true);
        const QRect detail(detailLeft, 0, width() - detailLeft, height());
        // A switch in progress moves the pane itself; it is placed again when it ends.
        if (!m_leaving || m_chatView->size() != detail.size())
            m_chatView->setGeometry(detail);
        m_chatView->setVisible(!m_detail);
        m_grip->setVisible(!pane.fold);
        m_grip->setGeometry(listLeft + listW - dpi(3), 0, dpi(7), height());
        // Raising repaints it: only when something was placed over it.
        if (m_grip->parentWidget()->children().constLast() != m_grip)
            m_grip->raise();
    } else {
        m_rail->hide();
        m_grip->hide();
        const TabBarInsets insets = tabBarInsets(0);
        for (QWidget *b : bodies)
            b->setGeometry(0, 0, width(), height());
        m_tabBar->show();
        const int barH = dpi(62);
        m_tabBar->setGeometry(dpi(12), height() - dpi(insets.barOffset) - barH, width() - dpi(24), barH);
        m_tabBar->raise();
        const bool open = h.screen().chatOpen && h.active();
        placeGroupsLayer();
        m_chatSlide->setArea(rect());
        m_chatSlide->setActive(true, open);
        m_chatView->raise();
    }
    if (pane.split && m_groupsLayer)
        placeGroupsLayer();
}

void HomeFrame::placeGroupsLayer()
{
    HomePageState &h = *m_home;
    const bool shown = h.screen().groupsLayer && !h.screen().pane.split;
    if (!shown) {
        if (m_groupsLayer) {
            delete m_layerSlide;
            m_layerSlide = nullptr;
            m_groupsLayer->deleteLater();
            m_groupsLayer = nullptr;
        }
        return;
    }
    if (!m_groupsLayer) {
        m_groupsLayer = h.areas().channelPages().layerShowsChannels() ? h.areas().channelPages().layerPage()
                                                                       : h.peopleOpeners().groupsLayerPage();
        m_groupsLayer->setParent(this);
        m_layerSlide = new ChatSlide(m_groupsLayer, this);
        const QPointer<HomePageState> home = &h;
        m_layerSlide->onBack = [home] {
            if (home)
                home->peopleOpeners().closeGroupsLayer();
        };
        m_layerSlide->setArea(rect());
        m_layerSlide->setActive(true, false);
        m_groupsLayer->show();
    }
    m_layerSlide->setArea(rect());
    m_layerSlide->setOpen(true);
    m_groupsLayer->raise();
}

double HomeFrame::slide() const { return m_chatSlide->active() ? m_chatSlide->value() : 1; }

void HomeFrame::fillLists()
{
    HomePageState &h = *m_home;
    const bool split = h.screen().pane.split;
    const double pad = split ? 0 : tabBarInsets(0).contentInset;
    const QString activeKey = split || h.screen().chatOpen ? keyOfActive(h) : QString();
    HomePageState::ListChanges changes = h.takeListChanges();
    const QString query = h.listSearchText().text().trimmed();
    // Only the chats a change named move; anything else, or a search, sorts them all.
    if (changes.all || !query.isEmpty() || query != m_listedQuery || !m_listed) {
        changes.all = true;
        m_order.reset(h.chatListEntries());
    } else {
        for (const QString &key : std::as_const(changes.keys)) {
            const ThreadPtr t = h.threads().value(key);
            m_order.move(key, t && h.listsInChats(*t) ? std::optional(ChatOrder::Entry{t, threadActivity(*t)}) : std::nullopt);
        }
    }
    m_listed = true;
    m_listedQuery = query;
    // The row marked open follows the open chat.
    if (activeKey != m_rowsActiveKey) {
        changes.keys.insert(activeKey);
        changes.keys.insert(m_rowsActiveKey);
        m_rowsActiveKey = activeKey;
    }
    // What the open conversation follows: everything after a resize or a theme change or
    // a change not narrowed to chats, else the chats named.
    m_passAll = std::exchange(m_wholePass, false) || changes.all;
    m_passKeys = changes.keys;
    HomeMoments &moments = h.areas().moments();
    const TabBadges badges = tabBadges(m_order.unread(), int(h.account().people().requests().size()),
                                       moments.railMomentsUnread(), moments.railMomentsNew());
    // The pane's inputs are taken on every rebuild, as taking them follows the moments hub
    // (its badge reaches the rail); a hidden tab's pane is set when it next shows, by the
    // rebuild that shows it.
    {
        MomentsPane::Inputs momentsIn = moments.paneInputs();
        if (!m_moments->isHidden())
            static_cast<MomentsPane *>(m_moments)->set(std::move(momentsIn));
    }
    TabRail::Inputs rail;
    rail.tab = h.screen().tab;
    for (int i = 0; i < 4; ++i) {
        rail.counts[i] = badges.counts[i];
        rail.dots[i] = badges.dots[i];
    }
    rail.myName = h.account().me().nickname().isEmpty() ? h.myID() : h.account().me().nickname();
    rail.myFace = h.account().me().face();
    // The rail repaints its buttons on every set: only a change is handed on.
    const auto railShows = [](const TabRail::Inputs &r) {
        return std::tuple(r.tab, std::vector<int64_t>(std::begin(r.counts), std::end(r.counts)),
                          std::vector<bool>(std::begin(r.dots), std::end(r.dots)), r.myName, r.myFace);
    };
    if (m_passAll || !m_railShown || railShows(*m_railShown) != railShows(rail)) {
        m_rail->set(rail);
        m_railShown = rail;
    }
    // The floating tab bar of the single pane (set when it shows, as the panes are).
    if (!m_tabBar->isHidden()) {
        QList<JbTab> tabs;
        const JbIcon icons[] = {JbIcon::Chat, JbIcon::People, JbIcon::Camera, JbIcon::Settings};
        const char *labels[] = {"聊天", "好友", "朋友圈", "设置"};
        for (int i = 0; i < 4; ++i) {
            const int tab = tabAtPosition(i);
            tabs << JbTab{icons[i], L(QString::fromUtf8(labels[i])), badges.counts[tab], badges.dots[tab]};
        }
        static_cast<JbTabBar *>(m_tabBar)->set(tabs, tabPosition(h.screen().tab));
    }

    if (h.screen().tab == 0 || h.screen().tab > 3 || h.screen().tab < 0) {
        ChatList::Inputs in;
        in.inset = split;
        in.bottomPad = pad;
        in.query = query;
        in.keys = m_order.keys();
        in.rowOf = [home = QPointer<HomePageState>(&h), activeKey](const QString &key) {
            const ThreadPtr t = home ? home->threads().value(key) : nullptr;
            return t ? rowTileOf(*home, *t, activeKey) : RowTileInfo{};
        };
        in.allChanged = changes.all;
        in.changed = std::move(changes.keys);
        in.below = h.messageSearch().chatSearchBelow();
        m_chats->set(std::move(in));
        const int link = h.gateway() ? int(h.gateway()->state().value()) : -1;
        const QPointer<HomePageState> home = &h;
        m_chats->header()->setLink(link, [home] {
            if (home)
                home->reloads().retryLink();
        });
        m_chats->header()->setNewItems({
            {int(JbIcon::QrCode), L(QStringLiteral("扫一扫")), [home] { startDetached(home->pages().scanFriend()); }},
            {int(JbIcon::PersonAdd), L(QStringLiteral("添加好友")), [home] { startDetached(home->peopleOpeners().addFriend()); }},
            {int(JbIcon::People), L(QStringLiteral("创建新群")), [home] { startDetached(home->peopleOpeners().createGroup()); }},
            {int(JbIcon::Megaphone), L(QStringLiteral("新建频道")),
             [home] { startDetached(home->areas().channelPages().createChannel()); }},
        });
        QLineEdit *edit = m_chats->search()->edit();
        if (edit->text() != h.listSearchText().text())
            edit->setText(h.listSearchText().text());
        if (FocusHolder *focus = h.listSearch()) {
            if (focus->focused && !edit->hasFocus())
                edit->setFocus(Qt::ShortcutFocusReason);
            else if (!focus->focused && edit->hasFocus())
                edit->clearFocus();
        }
    } else if (h.screen().tab == 1) {
        FriendList::Inputs in;
        in.loading = h.screen().loading;
        for (const auto &p : h.account().people().friends())
            if (p && friendPasses(*p, h.friendSearchText().text()))
                in.friends.append(p);
        in.requests = int(h.account().people().requests().size());
        in.groups = int(h.account().people().groups().size());
        in.channels = int(h.areas().channelPages().listed().size());
        if (split && h.screen().sidePage) {
            if (*h.screen().sidePage == SidePage::applies)
                in.selectedEntry = 2;
            else if (*h.screen().sidePage == SidePage::groups)
                in.selectedEntry = 3;
            else if (*h.screen().sidePage == SidePage::channels)
                in.selectedEntry = 4;
        }
        in.query = h.friendSearchText().text();
        in.bottomPad = pad;
        m_friends->set(in);
        const QPointer<HomePageState> home = &h;
        m_friends->header()->setNewItems({
            {int(JbIcon::QrCode), L(QStringLiteral("扫一扫")), [home] { startDetached(home->pages().scanFriend()); }},
            {int(JbIcon::PersonAdd), L(QStringLiteral("添加好友")), [home] { startDetached(home->peopleOpeners().addFriend()); }},
            {int(JbIcon::People), L(QStringLiteral("创建新群")), [home] { startDetached(home->peopleOpeners().createGroup()); }},
            {int(JbIcon::Megaphone), L(QStringLiteral("新建频道")),
             [home] { startDetached(home->areas().channelPages().createChannel()); }},
        });
    } else if (h.screen().tab == 2) {
        SettingsList::Inputs in;
        in.name = h.account().me().nickname().isEmpty() ? h.myID() : h.account().me().nickname();
        in.bio = h.account().me().bio();
        in.userID = h.myID();
        in.customID = h.account().me().customID();
        in.email = h.widget().session.email;
        in.face = h.account().me().face();
        in.findable = h.account().me().findable();
        in.addFriendPolicy = h.account().me().addFriendPolicy();
        in.blacklistCount = h.account().people().blacklistSize();
        in.devicesLine = h.account().devices().settingsLine();
        if (DownloadCenter *downloads = h.widget().seams ? h.widget().seams->downloads : nullptr)
            in.downloadsLine = downloadsSettingsLine(downloads->visible());
        in.accounts = h.savedAccounts();
        if (split)
            in.selected = h.screen().settingsSection;
        in.bottomPad = pad;
        m_settings->set(in);
    }
}

ConversationView *HomeFrame::conversation() const { return static_cast<ChatPane *>(m_chatView)->view(); }

void HomeFrame::placeDetail()
{
    HomePageState &h = *m_home;
    const bool split = h.screen().pane.split;
    const ThreadPtr active = h.active();
    auto *chat = static_cast<ChatPane *>(m_chatView);

    // The detail host (split layout only): a side page, else the open settings section.
    QString key;
    std::function<QWidget *()> make;
    std::function<void(QVariant)> close;
    const QPointer<HomePageState> home = &h;
    if (split && h.screen().sidePage) {
        const SidePage page = *h.screen().sidePage;
        key = QStringLiteral("side:%1:%2:%3").arg(int(page)).arg(h.screen().sideUserID, h.screen().sideThreadKey);
        make = [home, page] { return home->pages().sideChild(page); };
        close = [home](QVariant answer) {
            if (home)
                home->pages().closeSide(std::move(answer));
        };
    } else if (split && h.screen().tab == 2 && h.screen().settingsSection) {
        const SettingsSection section = *h.screen().settingsSection;
        key = QStringLiteral("section:%1").arg(int(section));
        make = [home, section] { return home->pages().settingsChild(section); };
        close = [home](QVariant answer) {
            if (home)
                home->pages().closeSettings(std::move(answer));
        };
    }

    // What the pane shows, by key: the host's page, else the open chat, else the empty chat.
    const QString shownKey = !key.isEmpty() ? key
                             : active       ? QStringLiteral("chat:") + active->key()
                                            : QStringLiteral("/empty");
    const bool settled = !m_shownKey.isEmpty() && motionEnabled() && isVisible();
    // In the split layout what the pane showed fades out as the new subject fades in; in
    // the single pane a chat opened in place of the shown one pushes in over it.
    const bool detailSwitch = settled && split && m_shownSplit && shownKey != m_shownKey;
    const bool pushIn = settled && !split && !m_shownSplit && h.screen().chatSwitchSerial != m_shownSwitch
                        && m_chatSlide->value() >= 1 && chat->view() && active;
    QPixmap leaving;
    if (detailSwitch)
        leaving = m_detail ? m_detail->grab() : m_chatView->grab();
    else if (pushIn)
        leaving = chat->view()->grab();

    // The open conversation takes new inputs only when its chat changed (or anything may
    // have); in the single pane its back button counts the other chats' unread too.
    const bool chatChanged = m_passAll || (active && m_passKeys.contains(active->key()))
                             || (!split && !m_passKeys.isEmpty());
    chat->set(active, chatChanged);
    if (key != m_detailKey) {
        if (m_detail)
            m_detail->deleteLater();
        m_detail = nullptr;
        m_detailKey = key;
        if (!key.isEmpty()) {
            m_detail = new SettingsDetail(make(), close, key, this);
            m_detail->setGeometry(m_chatView->geometry());
            m_detail->show();
        }
    }
    if (m_detail) {
        if (!m_leaving || m_detail->size() != m_chatView->size())
            m_detail->setGeometry(m_chatView->geometry());
        m_detail->raise();
    }
    if (split)
        m_chatView->setVisible(!m_detail);

    if (!leaving.isNull()) {
        if (m_leaving)
            delete m_leaving; // the switch before ends here, its pane settled
        QWidget *incoming = m_detail ? static_cast<QWidget *>(m_detail) : chat->content();
        m_leaving = detailSwitch ? playDetailSwitch(leaving, incoming) : playPushIn(leaving, incoming);
        ++m_switchesPlayed;
    }
    m_shownKey = shownKey;
    m_shownSplit = split;
    m_shownSwitch = h.screen().chatSwitchSerial;

    // The in-app banner, at the top of the window.
    const std::optional<HomeBanner> &banner = h.alerts().banner();
    if (!banner && m_bannerView) {
        m_bannerView->deleteLater();
        m_bannerView = nullptr;
    }
    const auto *shownBanner = static_cast<const InAppBanner *>(m_bannerView.data());
    if (banner && (!shownBanner || !shownBanner->shows(banner->title, banner->body, banner->faceName,
                                                        banner->iconURL, banner->threadKey))) {
        if (m_bannerView)
            m_bannerView->deleteLater();
        const HomeBanner b = *banner;
        auto *view = new InAppBanner(
            b.title, b.body, b.faceName, b.iconURL,
            [home, b] {
                if (!home)
                    return;
                home->dismissBanner();
                if (!b.threadKey.isEmpty())
                    startDetached(home->navigation().openFromAlert(b.threadKey));
            },
            [home] {
                if (home)
                    home->dismissBanner();
            },
            this);
        view->setKey(b.threadKey);
        m_bannerView = view;
        view->show();
    }
    if (m_bannerView) {
        const int w = std::min(width() - dpi(24), dpi(460));
        m_bannerView->setGeometry((width() - w) / 2, dpi(10), w, m_bannerView->sizeHint().height());
        m_bannerView->raise();
    }
}

} // namespace mv
