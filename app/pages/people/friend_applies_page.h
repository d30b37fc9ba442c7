#pragma once
// FriendAppliesPage ("新的朋友"): the friend-request history in two tabs, the requests
// others sent me ("别人加我") and the ones I sent ("我添加的"). A pending request to me
// is accepted or refused through the home controller's answer; the page reloads every
// 8 s while shown, with loads asked for during a load collapsed into one follow-up. A
// reload that changes nothing rebuilds no row; one that changes some rebuilds only those
// and keeps the others (and the scroll position).

#include "core/clock.h"
#include "services/friend_request.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;

namespace mv {

class JbText;
class PageBar;
class SocialApi;

// The key of a request: sender, "|", addressee, "|", creation time in ms.
QString friendRequestKey(const FriendRequest &request);
// The status line of a request in a tab (empty: none shown).
QString friendRequestStatus(const FriendRequest &request, bool sentToMe);

class FriendAppliesPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> api;
        QString userID;
        // The home controller's answer (request, accept, block, quiet): true when the
        // service took it. It shows its own toasts.
        std::function<QCoro::Task<bool>(FriendRequest, bool, bool, bool)> respond;
        // Asks how to refuse the named requester: whether to block them too; none when
        // the question was cancelled.
        std::function<QCoro::Task<std::optional<bool>>(QWidget *, QString)> askRefuse;
    };
    explicit FriendAppliesPage(Inputs in, QWidget *parent = nullptr);
    ~FriendAppliesPage() override;

    QCoro::Task<> load();
    // Takes what a load fetched: the history and the faces looked up for it, and shows it.
    void showLoaded(QList<FriendRequest> history, QHash<QString, QString> faces);
    QCoro::Task<> answer(FriendRequest request, bool accept);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<FriendRequest> &requests() const { return m_requests; }
    const QHash<QString, QString> &faces() const { return m_faces; }
    bool isAnswering(const QString &key) const { return m_answering.contains(key); }
    // The requests of a tab (0: to me, 1: mine), in list order.
    QList<FriendRequest> tabRequests(int tab) const;
    int tab() const { return m_tab; }
    void setTab(int tab);
    // How many rows were built since the page was made (a reload that changes nothing
    // builds none; a changed one builds the changed rows only).
    int rowsBuilt() const { return m_rowsBuilt; }
    // The rows of a tab as shown (tests): title and subtitle.
    QList<QPair<QString, QString>> shownRows(int tab) const;
    // The row widget of a request in a tab, or nullptr (tests: a kept row is the same widget).
    QWidget *rowWidget(int tab, const QString &key) const;
    // The accept and refuse buttons of a shown row of the first tab, or nullptr.
    QWidget *acceptButton(const QString &key) const;
    QWidget *refuseButton(const QString &key) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void fillTab(int tab);
    QWidget *rowOf(const FriendRequest &r, bool toMe);

    Inputs m_in;
    bool m_loading = true;
    bool m_fetching = false;
    bool m_again = false;
    QList<FriendRequest> m_requests;
    QSet<QString> m_answering;
    QHash<QString, QString> m_faces;
    std::optional<QString> m_error;
    ClockTimer m_timer;
    int m_tab = 0;
    int m_rowsBuilt = 0;

    // A shown row and what it was built from, to keep it while that stays the same.
    struct ShownRow {
        QString key; // the request key, with a count for a repeated key
        FriendRequest request;
        QString face;
        bool answering = false;
        QWidget *widget = nullptr;
        bool operator==(const ShownRow &o) const
        {
            return key == o.key && request == o.request && face == o.face && answering == o.answering;
        }
    };
    // A tab's list: its content, its rows in order, the text shown when it has none.
    struct TabList {
        QWidget *content = nullptr;
        QWidget *empty = nullptr;
        QList<ShownRow> rows;
        bool built = false;
    };
    TabList m_shown[2];

    PageBar *m_bar = nullptr;
    QWidget *m_tabs = nullptr;
    QStackedWidget *m_body = nullptr;
    JbText *m_errorText = nullptr;
    QWidget *m_spinner = nullptr;
    QScrollArea *m_lists[2] = {nullptr, nullptr};
    QHash<QString, QWidget *> m_accept;
    QHash<QString, QWidget *> m_refuse;
};

} // namespace mv
