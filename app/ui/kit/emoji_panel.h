#pragma once
// The emoji picker placed below or beside a text field: a row of tabs (recently used
// first, then nine categories), each a grid of 8 columns. A tap hands the emoji to the
// owner and moves it to the front of the account's recent list.

#include "ui/kit/emoji_recent.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/text_tools.h"

#include <QList>

#include <functional>

class QStackedWidget;
class QScrollArea;

namespace mv {

struct EmojiCategory {
    QString title; // source text, shown through L
    QStringList emoji;
};

// The table compiled in from ":/emoji/emoji.json", in order.
const QList<EmojiCategory> &emojiCategories();

class EmojiCell : public JbFocusPressable {
    Q_OBJECT
public:
    EmojiCell(const QString &emoji, std::function<void()> onTap, QWidget *parent = nullptr);
    QString emoji() const { return m_emoji; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emoji;
    mutable TextBox m_text;
};

class EmojiPanel : public MvView {
    Q_OBJECT
public:
    EmojiPanel(RecentEmoji &recent, std::function<void(const QString &)> onPick, QWidget *parent = nullptr);

    // The panel's own copy of the recent list (what its first tab shows, before the
    // default eight are put in for an empty list).
    const QStringList &recentCopy() const { return m_copy; }
    QStringList recentShown() const;
    bool picked() const { return m_picked; }
    int currentTab() const { return m_tab; }
    void setCurrentTab(int index);
    QStringList tabTitles() const;
    // Picks as a tap on a cell does.
    void pick(const QString &emoji);
    // Reads the stored list now (the panel does it right after it was made).
    void load();
    // Gives the keyboard focus to the first emoji of the shown tab.
    void focusFirst();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *gridPage(const QStringList &emoji);
    void rebuildRecent();

    RecentEmoji &m_recent;
    std::function<void(const QString &)> m_onPick;
    QStringList m_copy;
    bool m_picked = false;
    bool m_loaded = false;
    int m_tab = 0;
    class EmojiTabBar *m_bar;
    QStackedWidget *m_pages;
};

} // namespace mv
