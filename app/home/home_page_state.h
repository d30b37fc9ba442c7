#pragma once
// HomePageState: the controller of the signed-in home screen, one per signed-in
// account on screen. It owns everything of the session that outlives one screen build:
// the service clients, the gateway, the moments hub, the call session, the chat list
// (`threads`), the channel store, the composer and navigation state and every timer;
// the people, presence and read state of the account are its session's books. The screen (HomePage) builds its widget tree from these fields in
// build(); the controller itself holds no widget.
//
// Every field is touched on the UI thread only. State changes go through setState(),
// which refreshes the navigation rail and queues one build() for this turn of the
// event loop. Records are held through shared pointers to const values and replaced
// whole when they change; threads are shared and changed in place.

#include "core/async.h"
#include "core/co_guard.h"
#include "core/error_kind.h"
#include "core/session.h"
#include "home/home_areas.h"
#include "home/home_alerts.h"
#include "home/home_chat_menus.h"
#include "home/home_media_entry.h"
#include "home/home_expiry.h"
#include "home/home_media.h"
#include "home/home_holders.h"
#include "home/home_keys.h"
#include "home/home_navigation.h"
#include "home/home_pages.h"
#include "home/home_presence.h"
#include "home/home_pane.h"
#include "home/home_people_openers.h"
#include "home/home_people_rules.h"
#include "home/home_reload.h"
#include "home/home_row_texts.h"
#include "home/home_standing.h"
#include "home/home_start.h"
#include "home/home_rules.h"
#include "home/greetings.h"
#include "home/home_account_switch.h"
#include "home/home_composer.h"
#include "home/home_stranger_gate.h"
#include "home/message_actions.h"
#include "home/message_search_flow.h"
#include "home/send_queue.h"
#include "home/text_field.h"
#include "session/account_session.h"
#include "session/friend_sync.h"
#include "session/mention_pools.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "session/thread_sync.h"
#include "ui/toolkit/shell_seams.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QKeyEvent;
class QWidget;

namespace mv {

// Service clients and session objects (each held by a shared pointer).
class SocialApi;
class ReadTimes;
class ImGateway;
class SeenApi;
class InviteApi;
class ThreadStore;
class ClockTimer;
class AccountScope;
class ShadowInbox;
class LockGate;
class StrangerGate;
// Screen-side objects made by the conversation and composer.
class MentionDraft;
class MentionBook;
class ChatHooks;
class DustRelay;
class VoicePlayback;
// Records.
struct Person;
struct FriendRequest;
struct GroupRoom;
struct GroupMember;
struct GroupPin;
struct Seen;
struct LoginDevice;
struct SavedAccount;
struct AccountStanding;
struct MentionDisplay;
struct StrangerBar;
struct PickedFile;
struct Conversation;
struct ConversationActions;
struct MvRailChat;
enum class SeenPrivacy : int;
enum class SettingsSection : int;
enum class SidePage : int;
enum class StrangerState : int;

template <typename T> using Ref = std::shared_ptr<const T>;

// What the screen hands its controller; fixed for the controller's life.
struct HomePageInputs {
    Session session{};
    Seams seams{}; // the application's seams, handed on to the next screens (none: the defaults)
    std::function<void()> addAccount{}; // passed on unchanged to every following home screen
    QString openKey{};                   // a notification key to open once restored
    bool fresh = false;                  // a sign-in just typed or an added account
    QPointer<QObject> screen{};          // the home screen widget: toasts and dialogs show over it
    std::function<void()> refreshRail{}; // the navigation rail's refresh (one notification per frame)
    ShadowInbox *shadow = nullptr;       // the background watch (null: the process's one)

    // The application's app lock has a passcode (alerts then hide what messages say).
    bool passcodeSet() const { return seams && seams->passcodeSet && seams->passcodeSet(); }
};

// How a home screen hands the window over to the next one. Empty members take the
// defaults: the window's page navigator with the shell's home page and sign-in page.
struct HomeHandOver {
    // Replaces this home page with a new one for the session (same add-account callback).
    std::function<void(const Session &session, const QString &openKey, bool fresh)> replaceHome{};
    // Replaces the whole page stack with the sign-in page.
    std::function<void()> showSignIn{};
    // Opens the sign-in page in add-account mode; the session it signed in, or none.
    std::function<QCoro::Task<std::optional<Session>>()> askNewAccount{};
    // Asks the password of a saved account that has none remembered (e-mail); the
    // session signed in with it, or none.
    std::function<QCoro::Task<std::optional<Session>>(QString)> askPassword{};
    // The notice of a forced sign-out (title, body); completes when it is closed.
    std::function<QCoro::Task<void>(QString, QString)> notice{};
    // A confirmation (title, body, action, danger); true when confirmed.
    std::function<QCoro::Task<bool>(QString, QString, QString, bool)> ask{};
};


// The home screen's state as the frame and its lists read it: one record, changed only by
// the controller (copy it and set what changes).
struct HomeScreenModel {
    std::optional<double> savedListWidth; // the width the user dragged the list to
    double listWidth = 0; // the list column's width of the latest layout
    std::optional<TextMessage> editing; // the message being edited
    std::optional<QString> heldDraft; // the draft held while a voice clip is recorded
    OrderedSet<QString> selection; // the messages selected
    QString reactionCue;
    int64_t reactionCueAt = 0;
    int tab = 0; // the bottom tab of the list column
    bool recording = false; // the emoji panel does not open while it is set
    bool chatOpen = false; // the chat pane shows the active chat
    bool loading = true; // the first load is still running
    std::optional<QDateTime> networkHintAt;
    bool emojiOpen = false;
    std::optional<QString> activeKey; // the chat on screen (its thread key)
    std::optional<SettingsSection> settingsSection; // the settings section open in the detail pane
    std::optional<SidePage> sidePage; // the side page open beside the list
    QString sideUserID;
    QString sideThreadKey;
    std::optional<TextMessage> replyTo; // the message the composer replies to
    QString jumpTarget; // the message the open chat is asked to jump to, when jumpTick changes
    int64_t jumpTick = 0;
    int64_t searchSerial = 0;
    std::optional<QString> chatOrigin; // where the open chat was opened from
    bool groupsLayer = false; // the single pane shows the group list over the chat list
    int64_t chatSwitchSerial = 0;
    MvPane pane{}; // the pane geometry of the latest layout
};

class HomePageState : public QObject {
    Q_OBJECT
public:
    HomePageState();
    ~HomePageState() override;

    // ==== Life cycle (the screen's state object) ====
    // The screen attaches its values before initState; mounted from then until dispose.
    void mount(HomePageInputs inputs);
    bool mounted() const { return m_mounted; }
    // The guard of a step of this controller: it reads false once the controller is gone
    // or its screen was disposed. A coroutine makes it first and checks it after every
    // co_await.
    CoGuard mountedGuard() const { return CoGuard({this, m_mountToken.get()}); }
    const HomePageInputs &widget() const { return m_inputs; }
    // The screen's state (the frame and the lists read it).
    const HomeScreenModel &screen() const { return m_screen; }
    // What the frame reports: the geometry of its latest layout pass, the list width the
    // user dragged to, the banner closed.
    void layoutChanged(const MvPane &pane, double listWidth);
    void setListWidth(double width);
    void dismissBanner();
    // Changes the screen's state as one step (a build follows, as with setState).
    void changeScreen(const std::function<void(HomeScreenModel &)> &change);
    // The home frame whose retained widgets build() updates (none: no screen yet).
    void attachFrame(QWidget *frame);
    // The composer's text, read and written through the open chat's view while one is
    // registered (empty: the draft stays with the thread).
    void attachComposer(std::function<QString()> read, std::function<void(const QString &)> write);
    // How the screen stands, for showing(). Empty: two panes side by side, and no full
    // page above the home route.
    void setStanding(std::function<bool()> paneSplit, std::function<bool()> pageAbove);
    // The chat-list search key handler the list-search focus holder calls.
    void setListSearchKeyHook(std::function<bool()> hook) { m_listSearchKeyHook = std::move(hook); }
    const QString &myID() const { return m_inputs.session.userID; }
    void initState();
    void dispose();
    void didChangeAppLifecycleState(bool resumed);
    // Runs the change, refreshes the navigation rail and queues one build for this turn.
    void setState(const std::function<void()> &change = {});
    // The screen's build hook: updates the widget tree from the fields.
    virtual void build();
    // A centre toast while mounted.
    void toast(const QString &text);
    // Counters for checks.
    int buildsQueued() const { return m_buildsQueued; }
    int railRefreshes() const { return m_railRefreshes; }

    // Fields made on first read.
    FocusHolder *listSearch();
    // Set-once fields.
    // The account's session (its books, clients and timers) and its chat list.
    AccountSession &account() const { return *m_account; }
    OrderedMap<QString, ThreadPtr> &threads() const { return m_threads; }
    // The flows over the session.
    StrangerGate &strangers() const { return *m_strangers; }
    Greetings &greetings() const { return *m_greetings; }
    SendQueue &sendQueue() const { return *m_sendQueue; }
    // The list's and the friends' search fields and the list-search focus holder.
    TextField &listSearchText() { return m_listSearchText; }
    TextField &friendSearchText() { return m_friendSearchText; }
    FirstUse<FocusHolder> &listSearchHolder() { return m_listSearch; }
    // The app lock's gate (made by mount).
    LockGate *lockGate() const { return m_lockGate.get(); }
    // The window is in front; the stored chats are in (a screen built without a start
    // says so itself).
    bool resumed() const { return m_resumed; }
    // Only the flag (didChangeAppLifecycleState also follows up on it).
    void setResumed(bool resumed) { m_resumed = resumed; }
    bool restored() const { return m_restored; }
    void markRestored() { m_restored = true; }
    // The accounts saved on this device, as the account list shows them.
    QList<Ref<SavedAccount>> &savedAccounts() { return m_savedAccounts; }
    const std::shared_ptr<SocialApi> &social() const { return m_social; }
    const std::shared_ptr<ImGateway> &gateway() const { return m_gateway; }
    SetOnce<QMetaObject::Connection> &linkSubscription() { return m_linkSubscription; }

    // ==== Session start and timers (made with the controller) ====
    HomeStart &start() const { return *m_start; }
    bool typingInField() const;
    // A thread was read on another device; `to` lists the user IDs concerned (",").
    void onRemoteRead(const QString &threadKey, const QString &to = {});

    // ==== Thread store and chat list ====
    QString key(const QString &id, bool group) const;
    void remember();
    void syncPushPrefs();
    QList<ThreadPtr> sortedThreads();
    // The chats the chat list shows (the search applied), with their activity; unsorted.
    QList<ChatOrder::Entry> chatListEntries();
    // Whether the chat list shows the thread at all (before any search).
    bool listsInChats(const Thread &thread) const;
    // The rows of the chat list that changes named since the last build: their thread
    // keys, or every row when a change named none (setState names none).
    struct ListChanges {
        bool all = true;
        QSet<QString> keys;
    };
    // Like setState, for a change that alters only these threads' rows of the chat list.
    // The keys are read once the change has run, so the change may name them.
    void setRowsState(const QStringList &keys, const std::function<void()> &change);
    // What changed since the last build; the build takes it once.
    ListChanges takeListChanges() { return std::exchange(m_listChanges, ListChanges{false, {}}); }
    QCoro::Task<> restoreLocal();
    void dropLeftThreads();

    // ==== Reload and history (made with the controller) ====
    HomeReload &reloads() const { return *m_reload; }

    // ==== Read state and the chat on screen ====
    ThreadPtr active() const;
    bool showing(const QString &threadKey) const;
    bool viewing(const Thread &thread) const;
    bool watching(const Thread &thread) const;
    std::optional<QString> viewingPeer() const;
    QCoro::Task<> markSeen(ThreadPtr thread);
    void tellRead(const QString &threadKey, int64_t seq);
    QCoro::Task<> loadSeen(QString groupID);
    QCoro::Task<> loadPinRole(QString groupID, bool force = false);

    // ==== Accounts, sign-out, the window's hand-over and the background watch (made with
    // the controller) ====
    AccountSwitch &accounts() const { return *m_accountSwitch; }

    // ==== Names, roles, write blocks and mentions: the account's people rules ====
    PeopleRules &rules() const { return *m_rules; }
    void makePeopleParts();
    void seeMention(const ThreadPtr &thread, const QString &messageID);

    // ==== Typing, presence, last seen and this desk's activity (made with the controller) ====
    HomePresence &presence() const { return *m_presence; }

    // ==== Staging incoming messages: the thread book's (m_account->threads()) ====
    // Hands the book what staging asks of the screen, and follows its and the sync's
    // (m_account->threadSync()) signals.
    void bindThreadBook();

    // ==== Unread counts and alerts ====
    void syncUnread(Thread &thread);
    // The banner and the alerts (made with the controller).
    HomeAlerts &alerts() const { return *m_alerts; }

    // ==== Auto-delete and pin expiry (made with the controller) ====
    HomeExpiry &expiry() const { return *m_expiry; }

    // ==== Greetings and friend notices ====
    // The friend's direct thread, or null.
    ThreadPtr peerThread(const QString &userID) const;

    // ==== Server notices, the catch-up and the resync: the session's `sessionSync()` ====

    // ==== Stranger chats and friend requests ====
    // Requests and first messages to strangers go through the gate (made with the
    // controller; it reaches the screen only through its port and signals).
    void makeFlows();
    QCoro::Task<> afterRefuse(QString userID, bool block, bool quiet);
    QCoro::Task<> clearStrangerChat(QString userID);

    // ==== Write blocks and the account's standing on screen (made with the controller) ====
    HomeStanding &standing() const { return *m_standing; }

    // ==== Devices and network place: the session's `devices()` ====

    // ==== Incoming messages ====
    void onIncoming(const TextMessage &message);
    void notePresence(const TextMessage &message);
    void syncBadge();

    // ==== Friends sync, breaks, held greetings and handled notices (made with the flows) ====
    FriendSync &friendSync() const { return *m_friendSync; }

    // ==== Read cursors, announcements and row texts ====
    QCoro::Task<> applyCursors(QStringList conversationIDs = {});
    RowTexts rowTexts() const { return RowTexts(*this); }

    // ==== Sending, editing and the voice draft: the composer (made with the controller) ====
    ComposerFlow &composer() const { return *m_composerFlow; }

    // ==== The open chat's inputs ====
    // The chat hooks, the delete relay, the voice player and the composer, made on first use.
    void makeChatParts();
    // What the conversation view is given for a thread.
    // The open chat's inputs. heldActions: the binding of actions the view holds (see
    // Conversation::actionsSerial); the inputs leave those actions out.
    Conversation conversationInputs(const ThreadPtr &thread, int64_t heldActions = 0);
    // How many times the open chat's actions were bound (checks).
    int64_t chatActionsBound() const { return m_chatActionsSerial; }
    // The open chat's voice player (made with the chat parts; none before).
    const std::shared_ptr<VoicePlayback> &voicePlayback() const { return m_voicePlayback; }

    // ==== Screen, navigation, menus, keys and search ====
    // The settings sections and side pages (made with the controller).
    HomePages &pages() const { return *m_pages; }
    // Adding friends, requests, info pages and chats with people (made with the controller).
    PeopleOpeners &peopleOpeners() const { return *m_peopleOpeners; }
    // The chat list's and the open chat's menus and what they do (made with the controller).
    ChatMenus &menus() const { return *m_menus; }
    // The attach menu and the media review card of the open chat (made with the controller).
    MediaEntry &mediaEntry() const { return *m_mediaEntry; }
    // The message menu and what it does with messages (made with the controller).
    MessageActions &messageActions() const { return *m_messageActions; }
    // Asks the open chat to jump to the message.
    void jumpTo(const QString &messageID);
    // The relay of the open chat's delete animation (none before the chat parts).
    const std::shared_ptr<DustRelay> &dustRelay() const { return m_dustRelay; }
    // Opening and saving the open chat's media (made with the controller).
    MediaActions &media() const { return *m_media; }
    // The desktop keys and the chat-list search field's keys (made with the controller).
    HomeKeys &keys() const { return *m_keys; }
    // The message search behind the list's search field and the open chat's (made with
    // the controller).
    MessageSearchFlow &messageSearch() const { return *m_messageSearch; }
    // Escape, swipes, tabs and the notification keys (made with the controller).
    HomeNavigation &navigation() const { return *m_navigation; }
    // The flows of the areas: groups and links, channels, stickers, moments, calls (made with
    // the controller).
    HomeAreas &areas() const { return *m_areas; }
    // The open chat's hooks (none until a chat view was made).
    const std::shared_ptr<ChatHooks> &chatHooks() const { return m_chatHooks; }
    // The app lock's screen is up (everything of the home lies under it).
    bool lockShown() const;
Q_SIGNALS:
    // The account's e-mail changed: the screen is replaced by one for the new e-mail.
    void replaceHome(const QString &email);

public:
    void openThread(const ThreadPtr &thread, bool keepTab = false);
    void closeChat();
    void leaveChat();
    ThreadPtr ensureSaved();
    void seeShownChat();
    QString clock(int64_t time) const;
    // A confirmation over the screen; true when confirmed.
    QCoro::Task<bool> confirm(QString title, QString body, QString action = {}, bool danger = false);

    // ==== Fields (kept by: s session and store, a message actions, v screen) ====
    // Composer and screen objects (made by their own screens' code).
    // The signed-in account's own objects and data (its scope, its threads); this screen
    // observes it.
    // Chat list and mentions. The threads are the account's thread book.
    // The account's link and service client (null until initState opens the session).
    // Composer state.
    // Start, accounts and standing.
    // Presence and last seen.
    // Saved accounts (me and my settings are the session's `me()`).
    // Friends, requests and strangers.
    // Groups, blocks and rosters.
    // Layout (this device and its list are the session's `devices()`).

    // Session, reload and staging state.

private:
    std::unique_ptr<Greetings> m_greetings; // a new friendship's greeting and notice lines
    std::unique_ptr<StrangerGate> m_strangers;
    std::unique_ptr<SendQueue> m_sendQueue; // the account's outgoing texts and edits
    std::unique_ptr<FriendSync> m_friendSync; // friends sync, breaks and held greetings
    TextField m_listSearchText;
    TextField m_friendSearchText;
    FirstUse<FocusHolder> m_listSearch;
    std::shared_ptr<ChatHooks> m_chatHooks;
    std::unique_ptr<LockGate> m_lockGate; // made by mount
    std::unique_ptr<AccountSession> m_account = std::make_unique<AccountSession>();
    OrderedMap<QString, ThreadPtr> &m_threads = m_account->threads().all();
    const std::shared_ptr<ImGateway> &m_gateway = m_account->gateway();
    const std::shared_ptr<SocialApi> &m_social = m_account->social();
    std::unique_ptr<PeopleRules> m_rules; // names, roles, blocks, mentions (made with the controller)
    const std::unique_ptr<HomePages> m_pages = std::make_unique<HomePages>(*this);
    const std::unique_ptr<ChatMenus> m_menus = std::make_unique<ChatMenus>(*this);
    const std::unique_ptr<MediaEntry> m_mediaEntry = std::make_unique<MediaEntry>(*this);
    const std::unique_ptr<MessageActions> m_messageActions = std::make_unique<MessageActions>(*this);
    const std::unique_ptr<MediaActions> m_media = std::make_unique<MediaActions>(*this);
    const std::unique_ptr<PeopleOpeners> m_peopleOpeners = std::make_unique<PeopleOpeners>(*this);
    const std::unique_ptr<HomeKeys> m_keys = std::make_unique<HomeKeys>(*this);
    const std::unique_ptr<MessageSearchFlow> m_messageSearch = std::make_unique<MessageSearchFlow>(*this);
    const std::unique_ptr<HomeNavigation> m_navigation = std::make_unique<HomeNavigation>(*this);
    std::unique_ptr<ComposerFlow> m_composerFlow = std::make_unique<ComposerFlow>(*this); // the composer
    std::unique_ptr<AccountSwitch> m_accountSwitch = std::make_unique<AccountSwitch>(*this);
    std::unique_ptr<HomeReload> m_reload = std::make_unique<HomeReload>(*this);
    const std::unique_ptr<HomePresence> m_presence = std::make_unique<HomePresence>(*this);
    const std::unique_ptr<HomeExpiry> m_expiry = std::make_unique<HomeExpiry>(*this);
    const std::unique_ptr<HomeStanding> m_standing = std::make_unique<HomeStanding>(*this);
    const std::unique_ptr<HomeStart> m_start = std::make_unique<HomeStart>(*this);
    const std::unique_ptr<HomeAreas> m_areas = std::make_unique<HomeAreas>(*this);
    std::shared_ptr<VoicePlayback> m_voicePlayback;
    std::shared_ptr<DustRelay> m_dustRelay;
    bool m_restored = false;
    HomeAlerts *m_alerts = nullptr; // a child: the banner and the alerts
    bool m_resumed = true;
    SetOnce<QMetaObject::Connection> m_linkSubscription{"linkSubscription"};
    QList<Ref<SavedAccount>> m_savedAccounts;

    HomePageInputs m_inputs;
    HomeScreenModel m_screen;
    QPointer<QWidget> m_frameView;
    std::function<QString()> m_readComposer;
    std::function<void(const QString &)> m_writeComposer;
    std::function<bool()> m_paneSplit;
    std::function<bool()> m_pageAbove;
    std::function<bool()> m_listSearchKeyHook;
    bool m_mounted = false;
    // Exists from mount until dispose; the guards of mountedGuard() watch it.
    std::unique_ptr<QObject> m_mountToken;
    void queueBuild();
    ConversationActions chatActions(const ThreadPtr &thread);
    // The open chat's actions, bound once per chat and what decides them.
    QString m_chatActionsKey;
    std::shared_ptr<const ConversationActions> m_chatActions;
    int64_t m_chatActionsSerial = 0;
    bool m_buildQueued = false;
    int m_buildsQueued = 0;
    ListChanges m_listChanges;
    int m_railRefreshes = 0;
};

} // namespace mv
