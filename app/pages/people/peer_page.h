#pragma once
// PeerPage ("个人资料"): the information page of another user: the profile card with
// the public ID (copy, QR) and bio, the actions (message, add friend, calls, search),
// the friend remark, and the relationship actions (delete friend, blacklist and
// unblacklist). It keeps nothing itself: every change goes to the social service or
// back through a callback, and it closes with what its opener acts on: "search",
// "call:voice", "call:video", "block", "unblock", "wipe" or "chat".

#include "services/person.h"
#include "ui/toolkit/focus_mark.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace mv {

class FormColumn;
class PageBar;
class SocialApi;

class PeerPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> social;
        Person person;
        bool isFriend = false;
        std::function<void()> onMessage;                           // none: no send-message action
        std::function<QCoro::Task<std::optional<bool>>()> canMessage; // none: not asked
        bool blocked = false;
        QString myID;
        std::function<void(const QString &userID)> onOpenChat; // none: the page closes with "chat"
        int autoDeleteDays = 0;
        // Commits a new auto-delete period; none: the row is absent.
        std::function<QCoro::Task<>(int days)> onAutoDelete;
        // Makes the period page for the shown days and a commit (the page lives with the
        // group pages); the row opens it.
        std::function<QWidget *(int days, std::function<QCoro::Task<>(int days)> commit)> autoDeletePage;
        QString requestText = QStringLiteral("申请添加您为好友"); // source text, translated when sent
        // Makes the shared-media tabs of the chat with this person (built by the opener),
        // shown at the page's end unless the person is blocked and the chat cannot open;
        // none: no tabs.
        std::function<QWidget *()> sharedTabs;
        bool canCall = false;
        bool fromOpenChat = false;
        // Makes the moments row of the shown person (none: no row).
        std::function<QWidget *()> momentsRow;
        // The moments permissions menu at its button (none: no button; shown for a
        // friend who is not blocked).
        std::function<void(QWidget *button)> momentsMenu;
    };
    explicit PeerPage(Inputs in, QWidget *parent = nullptr);

    // The state as loaded and changed.
    const Person &person() const { return m_person; }
    bool blocked() const { return m_blocked; }
    bool stillFriend() const { return m_stillFriend; }
    bool droppedMe() const { return m_droppedMe; }
    std::optional<bool> mayWrite() const { return m_mayWrite; }
    bool canOpenChat() const { return m_blocked && m_stillFriend && !m_droppedMe; }
    bool needApply() const { return m_blocked && (!m_stillFriend || m_droppedMe); }
    bool isDeletedAccount() const;
    // The four start loads have all answered (or failed).
    bool loaded() const { return m_loadsLeft == 0; }

    // What the page shows (tests): the action labels in order, the row titles of the two
    // groups in order, and the note under the actions.
    QStringList actionLabels() const;
    QStringList rowTitles() const;
    QString remarkValue() const;
    bool showsNote() const;
    QString nicknameLine() const;

    // The actions, as their controls run them.
    void copyID();
    QCoro::Task<> remark();
    // Saves a remark given in the remark dialog.
    QCoro::Task<> saveRemark(QString text);
    QCoro::Task<> addFriend();
    QCoro::Task<> block();
    QCoro::Task<> deleteFriend();
    QCoro::Task<> unblock();
    void showHistory();

    // The auto-delete row: the period page, its choice committed.
    QCoro::Task<> openAutoDelete();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadProfile();
    QCoro::Task<> loadBlocked();
    QCoro::Task<> loadRelation();
    QCoro::Task<> loadCanWrite();
    void loadDone();
    // Runs a service step; a failure shows its message as a toast and gives false.
    QCoro::Task<bool> attempt(QCoro::Task<> step);
    void rebuild();
    void toast(const QString &text);
    // Shows or hides the shared-media tabs after the rows, as the blocked state allows.
    void placeSharedTabs();

    Inputs m_in;
    Person m_person;
    bool m_blocked = false;
    int m_autoDeleteDays = 0;
    bool m_stillFriend = false;
    bool m_droppedMe = false;
    std::optional<bool> m_mayWrite;
    int m_loadsLeft = 4;

    PageBar *m_bar = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    FocusMark m_refocus; // the control with the keys across a rebuild
    QStringList m_actions;
    QStringList m_rows;
    QString m_nicknameLine;
    bool m_note = false;
    FormColumn *m_outer = nullptr;
    QWidget *m_shared = nullptr; // the band and the tabs, made the first time they show
};

// The friend-remark dialog ("好友备注"): one field (at most 32 characters) with the
// current remark; gives the text on "保存" or Enter, nothing on "取消".
QCoro::Task<std::optional<QString>> showRemarkDialog(QWidget *context, QString remark);

// The full-screen viewer of a face picture; Escape or a tap closes it.
QCoro::Task<> openFace(QWidget *context, QString faceURL, QString name);

} // namespace mv
