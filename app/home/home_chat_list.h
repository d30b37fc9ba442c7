#pragma once
// The chats tab of the list pane: the list header (shared with the friend list and the
// settings list), the search field, and the chat list of RowTiles in a lazily built
// list, one row per chat, keyed by the thread key so that each row keeps its swipe
// state with its chat when the order changes.

#include "home/home_chat_row.h"
#include "home/search_block.h"
#include "ui/toolkit/ui_env.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;

namespace mv {

class LazyList;
class HomeLinkBadge;
class AlertsOffBar;

// Title, the link badge or a subtitle, and the "新建" button with its menu.
class ListHeader : public MvView {
    Q_OBJECT
public:
    explicit ListHeader(const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    // -1: no badge; else the LinkState value (the badge shows only while failed).
    void setLink(int linkState, std::function<void()> onRetry);
    // The entries of the "新建" button's menu; those without an action are left out, and
    // none with one hides the button.
    struct NewItem {
        int icon;
        QString label;
        std::function<void()> act;
    };
    void setNewItems(QList<NewItem> items);
    // A widget placed before the "新建" button (the header takes ownership).
    void setTrailing(QWidget *widget);
    QSize sizeHint() const override;
    QWidget *newButton() const { return m_new; }
    HomeLinkBadge *linkBadge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> openNewMenu();
    void place();
    QString m_title;
    QString m_subtitle;
    HomeLinkBadge *m_badge = nullptr;
    std::optional<int> m_linkState; // the link's state shown
    QWidget *m_new = nullptr;
    QWidget *m_trailing = nullptr;
    QList<NewItem> m_items;
};

// A rounded search field with its icon and the hint "搜索".
class SearchField : public MvView {
    Q_OBJECT
public:
    explicit SearchField(QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QSize sizeHint() const override;
    // Escape in the field: return true when handled.
    std::function<bool()> onEscape;
    // Down in the field (into the search results): return true when handled.
    std::function<bool()> onDown;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void envChanged(int changes) override;

private:
    void recolour();

    QLineEdit *m_edit;
};

class ChatList : public MvView {
    Q_OBJECT
public:
    explicit ChatList(QWidget *parent = nullptr);
    ~ChatList() override;
    struct Inputs {
        QStringList keys; // the listed chats' thread keys, in list order
        // Makes the row of a listed chat. The list makes a row when it first shows it and
        // keeps it until the inputs say that its chat changed.
        std::function<RowTileInfo(const QString &key)> rowOf;
        bool allChanged = true; // any row may have changed
        QSet<QString> changed;  // else: the chats whose rows changed
        bool inset = false;
        QString query;        // trimmed chat-list query
        double bottomPad = 0; // room for the floating tab bar
        QList<SearchRow> below; // the search's result rows after the chats
    };
    void set(Inputs inputs);
    // How many rows the list has made from their chats so far (checks).
    int rowsMade() const { return m_rowsMade; }
    ListHeader *header() const { return m_header; }
    SearchField *search() const { return m_search; }
    LazyList *list() const { return m_list; }
    AlertsOffBar *alertsBar() const { return m_alerts; }
    // The built row of a thread key (tests), or none.
    ChatRow *rowOf(const QString &key) const;
    QStringList keys() const;

    std::function<void(const QString &key)> onOpen;
    std::function<void(const QString &key, QRect anchor)> onMenu;
    std::function<void(const QString &key, const QString &action)> onAction;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Source;
    void place();
    // The row of the chat at that index, made when not kept.
    const RowTileInfo &rowAt(int index);
    ListHeader *m_header;
    SearchField *m_search;
    AlertsOffBar *m_alerts;
    LazyList *m_list;
    std::unique_ptr<Source> m_source;
    QWidget *m_empty;
    Inputs m_in;
    QHash<QString, RowTileInfo> m_rows; // made rows by thread key
    int m_rowsMade = 0;
};

} // namespace mv
