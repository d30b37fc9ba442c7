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
#include "home/home_holders.h"
#include "home/home_pane.h"
#include "home/home_rules.h"
#include "home/text_field.h"
#include "session/account_session.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "session/thread_sync.h"
#include "shell/shell_seams.h"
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
class MomentsHub;
class CallSession;
class SeenApi;
class ChannelApi;
class StickerShelf;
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
struct MessageHit;
struct LoginDevice;
struct SavedAccount;
struct AccountStanding;
struct ChannelInfo;
struct ChannelCard;
struct ReactionChip;
struct MessagePeek;
struct MentionDisplay;
struct StrangerBar;
struct Sticker;
struct MomentShare;
struct PickedFile;
struct Conversation;
struct ConversationActions;
struct GroupCreated;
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

// Content of the in-app banner.
struct HomeBanner {
    QString body, faceName, iconURL, threadKey, title;
    bool operator==(const HomeBanner &) const = default;
};

struct AlertOpts {
    QString faceName{};
    QString iconURL{};
    QString replyAs{};
};
struct SendPickedOpts {
    QString caption{};
    QString albumID{};
    int albumIndex = 0;
    int albumCount = 0;
    bool enqueue = false;
};
struct ChannelRef {
    QString channelID{};
    QString invite{};
    int64_t seq = 0;
};
struct AnnounceOpen {
    bool fromFriends = false;
    QString jump{};
};
struct NetworkPlace {
    QString country, ip;
};
struct GroupMarkLine {
    QString label, face;
};
// Reaction counts of one channel post by emoji (in arrival order) and my own emoji.
struct PostReactions {
    OrderedMap<QString, int64_t> counts;
    QString mine;
};
struct RailAccount {
    Ref<SavedAccount> account;
    int64_t unread = 0;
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
    ReadTimes *readTimes();
    SeenApi *seen();
    StickerShelf *stickerShelf();
    FocusHolder *listSearch();
    // Set-once fields.
    const std::shared_ptr<SocialApi> &social() const { return m_social; }
    const std::shared_ptr<ImGateway> &gateway() const { return m_gateway; }
    SetOnce<MomentsHub> &moments() { return m_moments; }
    SetOnce<CallSession> &calls() { return m_calls; }
    SetOnce<ChannelApi> &channelApi() { return m_channelApi; }
    SetOnce<QMetaObject::Connection> &linkSubscription() { return m_linkSubscription; }

    // ==== Session start and timers ====
    QCoro::Task<> boot();
    QCoro::Task<> bootRemote();
    QCoro::Task<> catchUp(bool quiet = true, bool show = true);
    QCoro::Task<> connectGateway();
    QCoro::Task<> loadSeenMine();
    void onLinkState(int state);
    void onNetwork(bool online);
    void onLangTick();
    void onClip();
    void noteInput();
    bool typingInField() const;
    void settleAwayCall();
    void onTick();
    QCoro::Task<> onSyncTick();
    // A thread was read on another device; `to` lists the user IDs concerned (",").
    void onRemoteRead(const QString &threadKey, const QString &to = {});
    // The gateway's link came up (true) or went down: a catch-up after a drop.
    void onLinkUp(bool up);
    // A revocation pushed by the gateway: the message goes everywhere.
    void onRevoked(const QString &clientMsgID);
    // The account's scope (per-account settings and the shared profile-write queue).
    AccountScope &scope();
    // The first synchronisation ran to its end (the 8 s timer runs).
    bool booted() const { return m_booted; }
    // A write of the thread store is queued for this turn (not yet handed to the store).
    bool storeWaiting() const { return m_account->threads().saveWaiting(); }

    // ==== Thread store and chat list ====
    QString key(const QString &id, bool group) const;
    void remember();
    void syncPushPrefs();
    ThreadPtr ensureAnnounce(bool reveal = false);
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
    ThreadStore *threadStore();

    // ==== Reload and history ====
    QCoro::Task<> reload(bool quiet = false, bool waitTail = true);
    QCoro::Task<> reloadTail();
    QCoro::Task<> pullHistory(bool quiet = false);
    QCoro::Task<int> loadNeighbor(int64_t anchorSeq, bool older);
    QCoro::Task<> pullToRefresh();
    void retryLink();
    // A failure that shows as the network hint rather than a toast: nothing answered.
    static bool looksNetwork(ErrorKind kind);
    // What one reload fetched, handed to its apply step (home_reload.cpp).
    struct ReloadInputs;
    void hintNetwork();
    QList<ThreadPtr> strangerThreads() const;
    static bool sameIDs(const QStringList &list, const QSet<QString> &set);

    // ==== Read state and the chat on screen ====
    ThreadPtr active() const;
    bool showing(const QString &threadKey) const;
    bool viewing(const Thread &thread) const;
    bool watching(const Thread &thread) const;
    std::optional<QString> viewingPeer() const;
    QCoro::Task<> markSeen(ThreadPtr thread);
    void tellRead(const QString &threadKey, int64_t seq);
    QCoro::Task<> loadSeen(const QString &groupID);
    QCoro::Task<> loadPinRole(const QString &groupID, bool force = false);
    // How the screen stands, for showing(); the frame fills them. Empty: two panes side
    // by side, and no full page above the home route.
    std::function<bool()> m_paneSplit;
    std::function<bool()> m_pageAbove;

    // ==== Foreground, activity and this device ====
    void tickDesk();
    void tickSeen();
    QCoro::Task<> touchDevice();
    void noticeNewDevices(const QList<Ref<LoginDevice>> &devices);
    bool justJoined() const;
    QString deviceSettingsLine() const;
    // A session the server no longer accepts (this device removed elsewhere, its token
    // revoked) counts as signed out: the gateway's kick or refused token, or a service
    // call refused for the token, end the session here once.
    void listenForSignOut();
    QCoro::Task<> checkSignedOut();
    // Merges this device's record into the list: the list, or none when it failed or
    // this device was missing (then signed out).
    QCoro::Task<std::optional<QList<Ref<LoginDevice>>>> noteThisDevice(LoginDevice record, bool mayAdd);
    void sessionRefused();
    static bool refusedToken(int64_t errCode);

    // ==== Accounts and sign-out ====
    QCoro::Task<> switchAccount(Ref<SavedAccount> account, QString openKey = {});
    QCoro::Task<bool> confirmLeaveCall();
    QCoro::Task<> openForAccount(QString accountKey);
    QCoro::Task<> kicked(QList<Ref<LoginDevice>> devices);
    QCoro::Task<> finishLogout();
    QCoro::Task<> addAccount();
    QCoro::Task<> logout();
    void shadowAlert(const QString &title, const QString &body, const QString &iconURL, const QString &threadKey,
                     const QString &faceName, const QString &replyAs);
    void shadowGone(Ref<SavedAccount> account, Ref<AccountStanding> standing);
    // The background watch this controller uses; registers the hooks and starts it for
    // the account on screen (once the session has booted).
    ShadowInbox &shadowInbox() const;
    QCoro::Task<> watchOtherAccounts();
    // The hand-over of the window (defaults filled in for empty members).
    HomeHandOver handOver() const;
    HomeHandOver m_handOver;
    int m_shadowObserver = 0;
    bool m_signOutHeard = false;

    // ==== Names, roles and small thread rules ====
    QString nameOf(const QString &userID) const;
    QString friendTitle(const QString &userID) const;
    QString publicName(const QString &userID, const QString &carriedName = {}) const;
    QString senderLabel(const QString &userID) const;
    bool isSavedThread(const Thread &thread) const;
    bool isGone(const QString &userID) const;
    OrderedMap<QString, QString> rolesOf(const QString &groupID) const;
    QSet<QString> mutedIn(const QString &groupID) const;
    int64_t mutedUntil(const Thread &thread) const;
    bool canModerate(const GroupRoom &group, bool removal) const;
    bool canDrop(const GroupRoom &group, const GroupMember &member, bool removal) const;
    bool serviceNotice(const TextMessage &message) const;
    bool callRecord(const TextMessage &message) const;

    // ==== Mentions ====
    QList<Ref<GroupMember>> mentionPool(const QString &groupID) const;
    bool maySummonAll(const QString &groupID, const QString &userID) const;
    Ref<MentionBook> mentionBook(const Thread *thread);
    QString mentionLabel(const QString &userID, const QString &fallback) const;
    QString mentionName(const GroupMember &member) const;
    Ref<MentionDisplay> mentionView(const Thread &thread, const TextMessage &message, bool lookup = true);
    QCoro::Task<> loadMentionPool(QString groupID);
    QStringList unreadMentions(const Thread &thread) const;
    void seeMention(const ThreadPtr &thread, const QString &messageID);
    // The mentions of a message written under the names the user knows; `found` adds
    // users the message did not list (user ID → name as written).
    MentionDisplay mentionsWritten(const Thread &thread, const TextMessage &message,
                                   const QList<std::pair<QString, QString>> &found) const;
    // Candidates of the group's mention book at each "@" of the text whose key is
    // their name (user ID → name).
    QList<std::pair<QString, QString>> mentionsNear(const Thread &thread, const QString &text);

    // ==== Typing, presence and last seen ====
    void noteTyping(const TextMessage &signal);
    void quietTyping(const TextMessage &message);
    void pulseTyping();
    void tickPresence(bool force = false);
    QCoro::Task<> refreshSeen(QString userID);
    // The composer's text of the open chat.
    QString composerText() const;

    // ==== Staging incoming messages: the thread book's (m_account->threads()) ====
    // Hands the book what staging asks of the screen, and follows its and the sync's
    // (m_account->sync()) signals.
    void bindThreadBook();

    // ==== Unread counts and alerts ====
    void syncUnread(Thread &thread);
    bool mentionsMe(const TextMessage &message) const;
    void fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts = {});
    void placeBanner();
    QWidget *bannerView();
    QString clipAlert(const QString &text) const;
    QString alertFace(const Thread &thread, const QString &senderID) const;
    QString faceOf(const QString &userID) const;
    // The end of an incoming message's handling once it is staged and saved: marks the
    // watched thread read, or announces the message when the alert rules allow.
    void alertFor(const TextMessage &message);
    // How long an in-app banner stays.
    static constexpr int64_t kBannerMs = 5000;

    // ==== Auto-delete and pin expiry ====
    QCoro::Task<> applyAutoDelete();
    QCoro::Task<> dropExpiredPins(ThreadPtr thread, QSet<QString> deletedIDs);
    // The group's owner or an admin: whose client writes the group's pins.
    bool mayManagePins(const QString &groupID) const;

    // ==== Greetings and friend notices ====
    QCoro::Task<> openFriendship(Ref<FriendRequest> request);
    QCoro::Task<> sendGreeting(FriendRequest mine, QString face, QString name);
    void publishFriendNotice(const FriendRequest &request, const QString &friendID, const QString &noticeID,
                             const QString &text);
    void plantGreeting(const FriendRequest &toMe, const QString &face, const QString &name);
    void keepGreetingFirst(const FriendRequest &request);
    void pinGreetings(Thread &thread);
    void showFriendThread(const ThreadPtr &thread, const QString &name, const QString &face);
    void alertAccepted(const ThreadPtr &thread, const QString &noticeID, const QString &face, const QString &name);
    void announceGreeting(const ThreadPtr &thread, const QString &text, const QString &face, const QString &title);
    int64_t afterWipe(const Thread *thread, int64_t offsetMs) const;
    QString greetId(const FriendRequest &request) const;
    QString noticeId(const FriendRequest &request) const;
    QString greetText(const FriendRequest &request) const;
    // The friend's direct thread, or null.
    ThreadPtr peerThread(const QString &userID) const;

    // ==== Server notices ====
    void onServerNotice(int contentType);
    // The social resync a notice asked for: friends, then the quiet reload.
    QCoro::Task<> runResync();

    // ==== Stranger chats and friend requests ====
    // Requests and first messages to strangers go through the gate (made with the
    // controller; it reaches the screen only through its port and signals).
    std::unique_ptr<StrangerGate> m_strangers;
    void makeStrangerGate();
    bool isStrangerChat(const Thread &thread) const;
    std::optional<StrangerState> strangerState(const Thread &thread) const;
    Ref<StrangerBar> strangerBar(const ThreadPtr &thread);
    QCoro::Task<> afterRefuse(QString userID, bool block, bool quiet);
    QCoro::Task<> clearStrangerChat(QString userID);
    void welcomeStranger(const QString &userID);
    QCoro::Task<std::optional<Refusal>> readyToWrite(ThreadPtr thread, TextMessage message, bool force = false);
    bool strangerMayWrite(const Thread &thread) const;

    // ==== Write blocks ====
    std::optional<QString> blockNote(const Thread &thread) const;
    QString blockedText(const QString &error) const;
    void leaveBlockedChat(const QString &userID);
    void sealPeer(const QString &userID);

    // ==== Devices and network place ====
    QCoro::Task<> syncDevice(bool firstSignIn = false);
    SharedResult<NetworkPlace> &networkPlace();
    QCoro::Task<NetworkPlace> lookUpPlace();
    QCoro::Task<> registerPush();

    // ==== Incoming messages ====
    void onIncoming(const TextMessage &message);
    void notePresence(const TextMessage &message);
    bool shouldAlert(const Thread &thread, const TextMessage &message) const;
    bool repliesToMe(const TextMessage &message) const;
    QString alertBody(const Thread &thread, const TextMessage &message) const;
    void syncBadge();

    // ==== Friends sync, breaks and standing ====
    QCoro::Task<> syncFriends();
    QCoro::Task<> syncFriendsOnce();
    // Stores the handled friend notices of the account.
    void saveFriendNotices();
    QCoro::Task<> applyFriendBreaks();
    QCoro::Task<> buryPeer(QString userID);
    bool isFriendHello(const TextMessage &message) const;
    void releaseHeldHellos();
    QCoro::Task<> checkStanding(bool peers = true);
    QCoro::Task<> passwordChanged();
    QCoro::Task<> accountGone(Ref<AccountStanding> standing);
    // Stops this session on this device and shows why; then signs out (once).
    QCoro::Task<> endSession(QString title, QString body);

    // ==== Read cursors, announcements and row texts ====
    QCoro::Task<> applyCursors();
    QCoro::Task<> refreshAnnounce(bool reveal = false);
    QString rowPreview(const Thread &thread) const;
    int outgoingChecks(const Thread &thread) const;
    std::optional<GroupMarkLine> groupMark(const Thread &thread) const;
    // The highest sequence any reader of the group has seen (0 without readers).
    int64_t groupSeenTop(const QString &groupID) const;
    QCoro::Task<> fillGroupNames();

    // ==== Navigation rail host ====
    void railBack();
    int64_t railMomentsUnread() const;
    int64_t railChatsUnread() const;
    QList<RailAccount> railAccounts() const;
    QCoro::Task<> railSwitchAccount(Ref<SavedAccount> account);
    QList<Ref<MvRailChat>> railRecents();
    void railAllChats();
    void railOpenChat(const QString &threadKey);
    void railMoments();

    // ==== Sending, editing, stickers ====
    QCoro::Task<> send();
    // The composer's text controller, made on first use.
    MentionDraft &composerDraft();
    // One chunk of a composer send as a pending message ("m" + µs + index, sent at ms + index).
    TextMessage pendingText(const Thread &thread, const QString &chunk, int index, const MentionMap &mentions,
                            const std::optional<TextMessage> &reply) const;
    QCoro::Task<> dispatchText(ThreadPtr thread, TextMessage message);
    QCoro::Task<> retrySend(TextMessage message);
    void clearDraft(const ThreadPtr &thread);
    bool replyOff(const Thread &thread) const;
    QCoro::Task<std::optional<QString>> sendPicked(QString kind, Ref<PickedFile> file, SendPickedOpts opts = {});
    QCoro::Task<> dispatchMedia(ThreadPtr thread, TextMessage message, QByteArray bytes, QString kind, QString name,
                                int64_t size, QString mimeType, QString path = {});
    QCoro::Task<> attachSheet(std::function<QRectF()> anchor);
    QCoro::Task<> openComposer(QList<Ref<PickedFile>> files);
    bool canCorrect(const TextMessage &message) const;
    bool editLast();
    void beginEdit(const TextMessage &message);
    void cancelEdit();
    QCoro::Task<> commitEdit(TextMessage message);
    QCoro::Task<> afterPinnedEdit(ThreadPtr thread, TextMessage message, QString newText, bool latest);
    void holdDraftForVoice();
    void restoreHeldDraft();
    Ref<PickedFile> voiceClip() const;
    void setVoiceClip(Ref<PickedFile> clip);
    QCoro::Task<> sendSticker(Ref<Sticker> sticker);
    QCoro::Task<bool> sendPastedInvite(ThreadPtr thread, QString invite);
    // Voice draft bar and recording callbacks.
    void recordStarted();
    // The composer's recorder ended: with a clip, or none and an error text ("" for none).
    void recordFinished(Ref<PickedFile> clip, const QString &error);
    void stopVoicePlayer();
    void playVoiceDraft();
    void discardVoiceDraft();
    QCoro::Task<> sendVoiceDraft();

    // ==== The open chat's inputs ====
    // The chat hooks, the delete relay, the voice player and the composer, made on first use.
    void makeChatParts();
    // What the conversation view is given for a thread.
    // The open chat's inputs. heldActions: the binding of actions the view holds (see
    // Conversation::actionsSerial); the inputs leave those actions out.
    Conversation conversationInputs(const ThreadPtr &thread, int64_t heldActions = 0);
    // How many times the open chat's actions were bound (checks).
    int64_t chatActionsBound() const { return m_chatActionsSerial; }
    // Files dropped, pasted or picked onto the composer ("一次最多 9 个" above nine).
    void composePicked(QList<PickedFile> files);

    // ==== Media, menus, deleting, pins, reactions, forwarding, moderation ====
    QCoro::Task<> openMedia(TextMessage message);
    QCoro::Task<> messageMenu(TextMessage message, Ref<MessagePeek> peek);
    void announceMenu(const TextMessage &message, Ref<MessagePeek> peek);
    QCoro::Task<> eraseHistory(ThreadPtr thread);
    QCoro::Task<> wipeDirectChat(ThreadPtr thread);
    QCoro::Task<> postNotice(QString groupID, QString text);
    QCoro::Task<> noticeMenu(TextMessage message, Ref<MessagePeek> peek);
    QCoro::Task<> sendDirectPin(ThreadPtr thread, QString messageID, QString senderName, bool remove, QString preview,
                                bool quiet = false, int64_t seq = 0);
    QCoro::Task<> unpin(Ref<GroupPin> pin);
    bool isPinned(const Thread &thread, const QString &messageID) const;
    QCoro::Task<> toggleReaction(TextMessage message, QString emoji);
    void setThreadMuted(const ThreadPtr &thread, bool muted);

    // ==== Channels ====
    bool isChannelThread(const Thread &thread) const;
    bool isChannelPreview(const Thread &thread) const;
    ThreadPtr channelThread(const ChannelInfo &channel);
    QCoro::Task<> syncChannels();
    void saveChannels();
    QCoro::Task<> restoreChannels();
    Ref<ChannelInfo> channelOf(const Thread *thread) const;
    QCoro::Task<> markChannelSeen(ThreadPtr thread);
    QCoro::Task<> refreshViews(ThreadPtr thread, bool force = false);
    OrderedMap<QString, QList<Ref<ReactionChip>>> channelChips(const Thread &thread, const ChannelInfo &channel) const;
    QList<Ref<GroupPin>> channelPins(const Thread &thread, const ChannelInfo &channel) const;
    QCoro::Task<> openChannelRef(ChannelRef ref);
    void dropPreview(const QString &channelID);
    QCoro::Task<> joinPreview(ThreadPtr thread);
    void openChannels();
    QCoro::Task<> createChannel();
    QCoro::Task<int> loadChannelNeighbor(ThreadPtr thread, int64_t seq, bool older);
    QCoro::Task<> sendChannelText(ThreadPtr thread, QString text);
    QCoro::Task<> dispatchChannelText(ThreadPtr thread, TextMessage pending);
    bool canEditChannelPost(const Thread &thread, const TextMessage &message) const;
    QCoro::Task<> commitChannelEdit(ThreadPtr thread, TextMessage message);
    QCoro::Task<> channelHeaderMenu(ThreadPtr thread, QRectF anchor);
    QCoro::Task<> leaveChannelThread(ThreadPtr thread);
    QCoro::Task<> toggleChannelMute(ThreadPtr thread);

    // ==== Screen, navigation, menus, keys and search ====
    // The pane geometry of the latest layout pass (the home frame sets it).
    MvPane m_pane{};
    // The home frame whose retained widgets build() updates; none before the screen exists.
    QPointer<QWidget> m_frameView;
    // The composer's text, read and written through the open chat's view while one is
    // registered (the view sets both; without one the draft stays with the thread).
    std::function<QString()> readComposer;
    std::function<void(const QString &)> writeComposer;
    // The live conversation's desk actions (Escape closing its search, paste, typing).
    bool chatDeskEscape();
    bool chatDeskPaste();
    bool chatDeskType(const QString &text);
    // The app lock's screen is up (everything of the home lies under it).
    bool lockShown() const;
    // The home screen is the top page of its navigator (no page, dialog or menu over it).
    bool screenOnTop() const;
    void pushNext(const QString &threadKey);
Q_SIGNALS:
    // The account's e-mail changed: the screen is replaced by one for the new e-mail.
    void replaceHome(const QString &email);

public:
    bool settingsSplit() const;
    void openThread(const ThreadPtr &thread, bool keepTab = false);
    void closeChat();
    void leaveChat();
    // An edge swipe slid the open chat out (single pane): the active thread stays.
    void swipeBack();
    bool escape();
    QCoro::Task<> openFromAlert(QString key);
    void openAlertThread(const ThreadPtr &thread);
    QCoro::Task<> openUnknown(QString id, bool isGroup, ThreadPtr thread);
    ThreadPtr ensureSaved();
    void seeShownChat();
    QString clock(int64_t time) const;
    bool deskKey(QKeyEvent *event);
    void stepChat(int step);
    bool onListSearchKey(FocusHolder *node, QKeyEvent *event);
    // The chat-list search key handler the list-search focus holder calls.
    std::function<bool()> onListSearchKeyHook;
    void onChatQuery();
    QWidget *settingsChild(SettingsSection section);
    QWidget *sideChild(SidePage page);
    void showSettings(SettingsSection section);
    void closeSettings(QVariant answer = {});
    QCoro::Task<> afterSettings(SettingsSection section, QVariant answer);
    void closeSide(QVariant answer = {});
    void onTab(int tab);
    QCoro::Task<> chatMenu(QRectF anchor);
    QCoro::Task<> threadMenu(ThreadPtr thread, QRectF anchor);
    QCoro::Task<> threadAction(ThreadPtr thread, QString action);
    QCoro::Task<> toggleLocal(ThreadPtr thread, QString flag);
    QCoro::Task<> friendMenu(Ref<Person> person, QRectF anchor);
    QCoro::Task<> deleteThread(ThreadPtr thread);
    QCoro::Task<> deleteDirectThread(ThreadPtr thread, bool friendOnly = false);
    QCoro::Task<> deleteFriendFromChat(ThreadPtr thread);
    QCoro::Task<> blockFromChat(ThreadPtr thread);
    QCoro::Task<> unblockFromChat(ThreadPtr thread);
    QCoro::Task<> historyChoices(ThreadPtr thread);
    QCoro::Task<bool> confirm(QString title, QString body, QString action = {}, bool danger = false);
    QCoro::Task<> findMessages(QString query, bool more = false);
    QCoro::Task<bool> loadHit(ThreadPtr thread, Ref<MessageHit> hit);
    QCoro::Task<QList<Ref<MessageHit>>> searchIn(ThreadPtr thread, QString query);
    QCoro::Task<> openInfo(ThreadPtr thread);
    QCoro::Task<> afterInfo(ThreadPtr thread, QVariant answer);
    bool canCall(const Thread &thread) const;
    QCoro::Task<> startCall(QString kind);
    void openHiddenPeer(const QString &userID);
    void openFriend(const Person &person);
    QCoro::Task<> openMember(QString groupID, QString memberID);
    bool canClearGroup(const Thread &thread) const;
    bool lockedCard(const TextMessage &message) const;
    QCoro::Task<> leaveGroupLocal(QString groupID);
    QCoro::Task<> openGroupNotice(QString groupID);
    QCoro::Task<> openLink(QString link);
    QCoro::Task<bool> openInviteScan(QString payload);
    QCoro::Task<> openGroupCode(QString code, QString groupID = {}, QString inviter = {});
    QCoro::Task<> openGroupCard(TextMessage card);
    QCoro::Task<> scanFriend();
    QCoro::Task<> addFriend(QString initialID = {});
    QCoro::Task<> createGroup();
    QCoro::Task<> finishCreated(Ref<GroupCreated> created);
    void openGroup(const GroupRoom &group, bool keepTab = false);
    void openGroups();
    void closeGroupsLayer();
    QCoro::Task<> openApplies();
    QCoro::Task<> openAnnounce(AnnounceOpen open = {});
    void openSaved();
    QCoro::Task<> openMoments();
    QCoro::Task<> openMyStickers();
    QCoro::Task<> editProfile();
    QCoro::Task<> openMyProfile();
    QCoro::Task<> openNotifications();
    QCoro::Task<> openSecurity();
    QCoro::Task<> openDevices();
    QCoro::Task<> openPrivacy();
    QCoro::Task<> openBlacklist();
    QCoro::Task<> openAppearance();
    QCoro::Task<> openLanguage();
    QCoro::Task<> openVersion();
    QCoro::Task<> openDownloadSettings();
    QCoro::Task<> openDownloads();

    // ==== Fields (kept by: s session and store, a message actions, v screen) ====
    // Clients and session objects.
    SetOnce<MomentsHub> m_moments{"moments"};
    SetOnce<CallSession> m_calls{"calls"};
    // Composer and screen objects (made by their own screens' code).
    std::shared_ptr<MentionDraft> m_composer;
    TextField m_listSearchText;
    TextField m_friendSearchText;
    std::unique_ptr<ClockTimer> m_searchTimer;
    FirstUse<FocusHolder> m_listSearch;
    std::shared_ptr<ChatHooks> m_chatHooks;
    std::unique_ptr<LockGate> m_lockGate; // made by mount
    std::optional<double> m_savedListWidth;
    double m_listWidth = 0;
    // The signed-in account's own objects and data (its scope, its threads); this screen
    // observes it.
    std::unique_ptr<AccountSession> m_account = std::make_unique<AccountSession>();
    // Chat list and mentions. The threads are the account's thread book.
    OrderedMap<QString, ThreadPtr> &m_threads = m_account->threads().all();
    // The account's link and service client (null until initState opens the session).
    const std::shared_ptr<ImGateway> &m_gateway = m_account->gateway();
    const std::shared_ptr<SocialApi> &m_social = m_account->social();
    OrderedMap<QString, QList<Ref<GroupMember>>> m_mentionPools;
    OrderedMap<QString, int64_t> m_mentionPoolAt;
    OrderedSet<QString> m_mentionPoolLoading;
    std::optional<QString> m_mentionBookKey;
    Ref<MentionBook> m_mentionBookCache; // null: the empty book
    std::shared_ptr<VoicePlayback> m_voicePlayback;
    // Composer state.
    std::optional<TextMessage> m_editing;
    std::optional<QString> m_heldDraft;
    OrderedSet<QString> m_selection;
    std::shared_ptr<DustRelay> m_dustRelay;
    QString m_reactionCue;
    int64_t m_reactionCueAt = 0;
    // Start, accounts and standing.
    bool m_restored = false;
    std::optional<QString> m_pendingOpenKey;
    bool m_switching = false;
    Ref<AccountStanding> m_standing; // status "normal", reset 0, until 0
    OrderedMap<QString, Ref<AccountStanding>> m_peerStandings;
    OrderedMap<QString, QString> m_groupHolds;
    OrderedMap<QString, QSet<QString>> m_groupHoldMembers;
    int64_t m_loginAt = 0;
    int64_t m_standingTicks = 0;
    int64_t m_resyncTicks = 0;
    bool m_resyncWanted = false;
    QDateTime m_lastSyncAt;
    std::unique_ptr<ClockTimer> m_resyncTimer;
    bool m_stopped = false;
    std::optional<HomeBanner> m_banner;
    std::optional<HomeBanner> m_bannerPlaced;
    QPointer<QObject> m_bannerEntry;
    bool m_resumed = true;
    // Presence and last seen.
    QDateTime m_deviceTouchedAt;
    int m_tab = 0;
    SetOnce<QMetaObject::Connection> m_linkSubscription{"linkSubscription"};
    bool m_linkWasUp = false;
    bool m_linkDropped = true;
    bool m_catchingUp = false;
    bool m_catchUpShown = false;
    // Me and my settings.
    QString m_myNickname;
    QString m_myBio;
    QString m_myFace;
    QString m_myCustomID;
    QList<Ref<SavedAccount>> m_savedAccounts;
    bool m_alertsOn = true;
    bool m_bannersOn = true;
    QString m_alertSound = QStringLiteral("msg_ceres");
    QString m_ringSound = QStringLiteral("ring_atria");
    bool m_deviceNoticeShown = false;
    OrderedSet<QString> m_noticedDevices;
    bool m_recording = false; // the emoji panel does not open while it is set
    bool m_skipAfterInfo = false;
    bool m_sendBusy = false;
    bool m_chatOpen = false;
    bool m_loading = true;
    std::optional<QDateTime> m_networkHintAt;
    bool m_emojiOpen = false;
    bool m_findable = true;
    QString m_addFriendPolicy = QStringLiteral("verify");
    QString m_groupInvitePolicy = QStringLiteral("open");
    std::optional<QString> m_activeKey;
    std::optional<SettingsSection> m_settingsSection;
    std::optional<SidePage> m_sidePage;
    QString m_sideUserID;
    QString m_sideThreadKey;
    int64_t m_announceTicks = 0;
    std::optional<TextMessage> m_replyTo;
    // Friends, requests and strangers.
    OrderedSet<QString> m_strangerOpened;
    OrderedMap<QString, QList<TextMessage>> m_heldHellos;
    OrderedMap<QString, int64_t> m_heldHelloAt;
    OrderedSet<QString> m_announcedRequests;
    // Groups, blocks and rosters.
    int64_t m_searchSerial = 0;
    QString m_jumpTarget;
    int64_t m_jumpTick = 0;
    OrderedMap<QString, QString> m_pinEditNotes;
    int64_t m_pinEditTick = 0;
    OrderedSet<QString> m_friendNotices;
    OrderedSet<QString> m_acceptedAlerts;
    bool m_friendsSyncing = false;
    bool m_friendsResync = false;
    // Channels.
    SetOnce<ChannelApi> m_channelApi{"channelApi"};
    FirstUse<StickerShelf> m_stickerShelf;
    OrderedMap<QString, Ref<ChannelInfo>> m_channels;
    OrderedMap<QString, OrderedMap<QString, PostReactions>> m_reactions; // channel ID → post key → counts
    OrderedMap<QString, OrderedSet<QString>> m_editedPosts;
    OrderedMap<QString, OrderedMap<QString, int64_t>> m_postViews;
    std::shared_ptr<SharedResult<void>> m_channelSync;
    int64_t m_channelTicks = 0;
    // Devices and layout.
    QList<Ref<LoginDevice>> m_devices;
    std::optional<QString> m_deviceID;
    bool m_deviceRegistered = false;
    int64_t m_deviceJoinedAt = 0;
    bool m_signedOut = false;
    std::optional<QString> m_chatOrigin;
    bool m_groupsLayer = false;
    bool m_layerShowsChannels = false;
    int64_t m_chatSwitchSerial = 0;
    std::shared_ptr<SharedResult<NetworkPlace>> m_placeLookup;
    std::optional<QDateTime> m_placeAt;

    // Session, reload and staging state.
    bool m_booted = false;

private:
    void applyReload(const ReloadInputs &inputs);
    QString requestTitle(const QString &userID) const;

    HomePageInputs m_inputs;
    bool m_mounted = false;
    // Exists from mount until dispose; the guards of mountedGuard() watch it.
    std::unique_ptr<QObject> m_mountToken;
    void queueBuild();
    ConversationActions chatActions(const ThreadPtr &thread, const Ref<ChannelInfo> &channel,
                                    const Ref<GroupRoom> &group, bool mayUnpin);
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
