#pragma once
// What a chat shared, for the chat's info pane: a tab bar (media, files, voice, links
// and, for a chat with one person, the groups shared with that person) and below it
// the content of the chosen tab, built from the messages the home controller holds
// for the chat, newest first. Every item offers a menu (forward, show in chat, delete)
// on a right click or the menu key.

#include "core/text_message.h"
#include "services/group_room.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/focus_mark.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QVBoxLayout;

namespace mv {

class DownloadCenter;
class VoicePlayback;

enum class Shelf { media, files, voice, links, groups };

// The chat's messages newest first: no service messages, none whose sending failed,
// and only the sender's when one is given.
QList<TextMessage> sharedNewest(const QList<TextMessage> &oldestFirst, const QString &senderID = {});
// The messages a tab lists (the links tab: those with at least one link).
QList<TextMessage> shelfItems(Shelf shelf, const QList<TextMessage> &newest);
// A list with a month header before the first row and at every change of month.
struct ShelfRow {
    QString month;       // not empty: a month header
    TextMessage message; // else the row's message
};
QList<ShelfRow> monthGroups(const QList<TextMessage> &newest);
// The day label of a row: the date, with the year only when it is not this year's.
QString sharedDayLabel(int64_t time, const QDateTime &now);
// What a link row shows: the site of its first link, the tile's letter ("?" without a
// site), the text line (none when the text is just the first link), the first three links.
struct LinkTile {
    QString site;
    QString letter;
    QString text;
    QStringList links;
    bool operator==(const LinkTile &) const = default;
};
LinkTile linkTileOf(const TextMessage &message);

struct SharedMediaInputs {
    std::function<QList<TextMessage>()> messages; // the chat's messages, oldest first
    std::function<QString(const QString &userID)> nameOf;
    std::function<void(const TextMessage &)> openMedia;
    QPointer<VoicePlayback> voicePlayer;
    // The groups shared with the chat's person; none: no groups tab.
    std::function<QCoro::Task<QList<GroupRoom>>()> commonGroups;
    std::function<void(const GroupRoom &)> onOpenGroup;
    // Forwarding: set once forwarding exists (none: the menu has no forward entry).
    std::function<void(const TextMessage &)> onForward;
    std::function<void(const TextMessage &)> onShow;
    // Deleting: set once message deletion is reachable from here (none: no delete entry).
    std::function<QCoro::Task<void>(TextMessage)> onDelete;
    std::function<bool(const TextMessage &)> canDelete;
    QString senderID;
    DownloadCenter *downloads = nullptr;
    // Opens a link (default: the system's browser through openExternal).
    std::function<void(const QString &address)> openLink;
};

class SharedMediaTabs : public QWidget {
    Q_OBJECT
public:
    explicit SharedMediaTabs(SharedMediaInputs inputs, QWidget *parent = nullptr);
    ~SharedMediaTabs() override;

    // The tabs in order, with their titles.
    QList<std::pair<Shelf, QString>> shelves() const;
    Shelf shelf() const { return m_shelf; }
    void setShelf(Shelf shelf);
    // Builds the content again from the messages.
    void refresh();
    // The pinned bar (48 px) and the content below it. Inside a scroll area the bar
    // stays at the top of the area's viewport while the tabs' top is scrolled above it:
    // it slides down over the content, raised, by as much as the top is hidden.
    QWidget *bar() const { return m_bar; }
    // Whether the bar is held at the viewport's top.
    bool barPinned() const { return m_bar->y() > 0; }
    QWidget *content() const { return m_content; }
    // The item menu of a message at a point of the window.
    QCoro::Task<void> itemMenu(TextMessage message, QPointF windowPos);
    // How often the groups were asked for (once per tabs).
    int groupLoads() const { return m_groupLoads; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *emptyText(const QString &text);
    QWidget *mediaGrid(const QList<TextMessage> &items);
    QWidget *fileRow(const TextMessage &m);
    QWidget *voiceRow(const TextMessage &m);
    QWidget *linkRow(const TextMessage &m);
    QWidget *groupRow(const GroupRoom &group);
    QCoro::Task<void> loadGroups();
    void place();
    // Follows the nearest scroll area around the tabs; pins or unpins the bar.
    void watchScroll();
    void pinBar();

    SharedMediaInputs m_in;
    Shelf m_shelf = Shelf::media;
    QWidget *m_bar = nullptr;
    QList<JbFocusPressable *> m_tabs;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    FocusMark m_refocus; // the item with the keys across a rebuild
    bool m_groupsStarted = false;
    std::optional<QList<GroupRoom>> m_groups;
    int m_groupLoads = 0;
    QPointer<QAbstractScrollArea> m_scroll;
    QMetaObject::Connection m_scrolled;
    // The widget the scroll area moves: painted in the page colour under its children
    // and marked opaque while the tabs are in it, so that a scroll copies what was drawn
    // and paints only the strip that came into view (see holdPage).
    QPointer<QWidget> m_held;
    bool m_heldWasOpaque = false;
    QObject *m_pagePainter = nullptr;
    void holdPage(QWidget *moved);
};

} // namespace mv
