#pragma once
// The open chat's own state, without widgets: the mode (search, selection, normal),
// the composer's change listener and key handler, the mention picker, the in-chat
// search, the pin bar's position and flash, desktop typing, paste and Escape, and the
// registration in the home screen's ChatHooks across chat switches. It reads the
// inputs (Conversation) and reaches its view only through ConversationSurface.

#include "chat/conversation.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <optional>
#include <utility>

namespace mv {

struct PickedFile;

// What the view lends its state.
struct ConversationSurface {
    std::function<void()> redraw;
    std::function<bool()> composerOnScreen;
    std::function<bool()> composerFocused;
    std::function<void()> focusComposer;
    std::function<void()> focusSearch;
    std::function<void()> unfocusSearch;
    // Runs the callback after the next frame.
    std::function<void(std::function<void()>)> afterFrame;
    // Scrolls the message list to a loaded message and highlights it.
    std::function<void(const QString &)> revealMessage;
    // Scrolls the mention panel so that the row is visible (index, or -1 for the top).
    std::function<void(int)> showMentionRow;
    // The clipboard: files first (none on failure), then text.
    std::function<QCoro::Task<QList<PickedFile>>()> clipboardFiles;
    std::function<QString()> clipboardText;
    // A short notice over the window (a refused paste).
    std::function<void(const QString &)> toast;
};

// A key as the composer's handler sees it.
struct ComposerKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool down = true;
    bool repeat = false;
    bool keypad = false;
};

// A mention token: the position of its "@" and the query up to the caret.
struct MentionToken {
    int at = 0;
    QString query;
    bool operator==(const MentionToken &) const = default;
};

class ConversationState : public QObject {
    Q_OBJECT
public:
    enum class Mode { Search, Selection, Normal };

    explicit ConversationState(ConversationSurface surface, QObject *parent = nullptr);
    ~ConversationState() override;

    // ---- life cycle
    void initState(Conversation inputs);
    // New inputs from the home screen's build.
    void update(Conversation inputs);
    void dispose();
    const Conversation &inputs() const { return m_in; }
    Mode mode() const;

    // ---- composer
    void onDraft();
    bool onComposerKey(const ComposerKey &key);
    // The formatter of the field for a line break that arrives by text input: the value
    // to keep. A bare line break without Shift, Ctrl or Meta is dropped and sends.
    QString formatEditUpdate(const QString &oldValue, const QString &newValue, Qt::KeyboardModifiers held);
    static bool bareNewline(const QString &oldValue, const QString &newValue, int caret);
    bool enterJustUsed() const;
    void focusComposerSoon();

    // ---- mention picker
    std::optional<MentionToken> mentionToken() const;
    QList<Mention> visibleMentions() const;
    QList<Mention> mentionMatches(const QString &query) const;
    void moveMention(int step, int count);
    void pickMention(const Mention &person);
    void hoverMention(int index);
    int mentionIndex() const { return m_mentionIndex; }
    static QString fold(const QString &text);
    static int fuzzyRank(const QString &foldedQuery, const QString &text);

    // ---- desktop keys
    bool deskType(const QString &text);
    QCoro::Task<> deskPaste();
    bool deskEscape();
    QCoro::Task<> pasteDesktop();

    // ---- in-chat search
    bool searchOpen() const { return m_searchOpen; }
    const QString &searchText() const { return m_searchText; }
    void openSearch();
    void closeSearch();
    void setSearchText(const QString &text);
    void recompute();
    bool matchesQuery(const TextMessage &message, const QString &q) const;
    void stepHit(int delta);
    void searchFarSoon();
    QString query() const;
    const QStringList &hits() const { return m_hits; }
    int hitIndex() const { return m_hitIndex; }
    const std::optional<QString> &hitHighlight() const { return m_hitHighlight; }
    QString searchStatus() const;
    bool canStepOlder() const { return m_hits.size() >= 2 && m_hitIndex < m_hits.size() - 1; }
    bool canStepNewer() const { return m_hits.size() >= 2 && m_hitIndex > 0; }
    QCoro::Task<> jumpTo(QString messageID);

    // ---- pins
    int shownPin() const;
    std::optional<int> pinIndex() const { return m_pinIndex; }
    bool pinFlash() const { return m_pinFlash; }
    void tapPin();
    void choosePin(const QString &pinID);
    static bool samePins(const QList<CRef<GroupPin>> &a, const QList<CRef<GroupPin>> &b);
    QString pinTitle(bool edited) const;

    // ---- drop veil, arrivals, hints
    bool dropHover() const { return m_dropHover; }
    void setDropHover(bool hover);
    int64_t openedAt() const { return m_openedAt; }
    // The emoji the composer text consists of, when sticker hints apply to it.
    std::optional<QString> stickerHintKey() const;

signals:
    void redrawn();

private:
    void redraw();
    void followPins(const Conversation &prev);
    void resetForChat();
    void attachHooks();
    void detachHooks(const std::shared_ptr<ChatHooks> &hooks);

    ConversationSurface m_surface;
    Conversation m_in;
    bool m_live = false;
    QMetaObject::Connection m_draftLink;

    bool m_dropHover = false;
    std::optional<QString> m_hitHighlight;
    std::optional<int> m_pinIndex;
    bool m_pinFlash = false;
    ClockTimer m_pinFlashTimer;
    bool m_searchOpen = false;
    QString m_searchText;
    int m_hitIndex = 0;
    QStringList m_hits;
    QList<std::pair<QString, CRef<MessageHit>>> m_farHits;
    QString m_farQuery;
    ClockTimer m_farTimer;
    int64_t m_openedAt = 0;
    int m_mentionIndex = 0;
    QString m_lastToken;
    int m_mentionDismissed = -1;
    std::optional<QString> m_newestSeen;
    int m_arrivals = 0;
    bool m_jumpShown = false;
    int64_t m_enterAt = 0;
};

} // namespace mv
