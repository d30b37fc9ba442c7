#pragma once
// The friends tab of the list pane: the special entries (announcements, saved
// messages, friend requests, groups, channels) and my friends, filtered by the search
// field, as compact rows in a card.

#include "home/home_chat_row.h"
#include "ui/toolkit/ui_env.h"

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace mv {

class ListHeader;
class SearchField;
struct Person;

// A friend passes the filter when the query (trimmed, lower-cased) is empty or is in
// the lower-cased title, the user ID (in its own letter case) or the lower-cased
// public ID.
bool friendPasses(const Person &person, const QString &query);

class FriendList : public MvView {
    Q_OBJECT
public:
    explicit FriendList(QWidget *parent = nullptr);
    struct Inputs {
        bool loading = false;
        QList<std::shared_ptr<const Person>> friends; // already filtered
        int requests = 0;
        int groups = 0;
        int channels = 0;
        int selectedEntry = -1; // 2 requests, 3 groups, 4 channels (the side page shown)
        QString query;
        double bottomPad = 0;
    };
    void set(const Inputs &inputs);
    ListHeader *header() const { return m_header; }
    SearchField *search() const { return m_search; }
    std::function<void(int entry)> onEntry; // 0 announcements … 4 channels
    std::function<void(const QString &userID)> onFriend;
    std::function<void(const QString &userID, QRect anchor)> onFriendMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    ListHeader *m_header;
    SearchField *m_search;
    QScrollArea *m_scroll;
    QWidget *m_column = nullptr;
    Inputs m_in;
    bool m_built = false;
};

} // namespace mv
