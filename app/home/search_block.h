#pragma once
// The views of the message search's result block under the chat list: the one-line
// text with the query's matches marked, a hit's row, the section band with its spinner,
// the user-ID row, the empty line and the "load more" button; and the rows the chat list
// places after its chats.

#include "home/message_search_rules.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/jb_icons.h"
#include "ui/toolkit/ui_env.h"

#include <QList>
#include <QString>

#include <functional>

class QVariantAnimation;

namespace mv {

// One row the chat list shows after its chats, under its own key.
struct SearchRow {
    QString key;
    std::function<QWidget *()> build;
    // Shows the row's present data on a built row of the same key (none: nothing changes).
    std::function<void(QWidget *)> update;
};

// The text on one line with the matches of the query marked (accent, semibold), the
// rest in the secondary colour, an ellipsis where it does not fit.
class MarkedLine : public MvView {
    Q_OBJECT
public:
    explicit MarkedLine(QWidget *parent = nullptr);
    void set(const QString &text, const QString &query);
    const QList<MarkedRun> &runs() const { return m_runs; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<MarkedRun> m_runs;
};

// One hit: the leading view, the title and time on the first line, the sender and the
// marked line under them. A tap (or Enter) anywhere opens it.
class MessageHitTile : public JbFocusPressable {
    Q_OBJECT
public:
    struct Inputs {
        QString title;
        QWidget *leading = nullptr; // taken over by the tile
        QString sender;             // empty: none
        QString line;
        QString query;
        QString time;
        std::function<void()> onTap;
    };
    explicit MessageHitTile(Inputs inputs, QWidget *parent = nullptr);
    const MarkedLine *markedLine() const { return m_line; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Inputs m_in;
    MarkedLine *m_line;
};

// A full-width tinted band: the title, then the trailing view when given.
class SearchSection : public MvView {
    Q_OBJECT
public:
    explicit SearchSection(const QString &title, QWidget *trailing = nullptr, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_title;
    QWidget *m_trailing;
};

// A small accent ring that turns while shown.
class SearchSpinner : public MvView {
    Q_OBJECT
public:
    explicit SearchSpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_turn;
    double m_phase = 0;
};

// A row with an icon on an accent circle and a title (the user-ID row), or a centred
// text button ("load more"). Both open with a tap or Enter.
class SearchActionRow : public JbFocusPressable {
    Q_OBJECT
public:
    SearchActionRow(JbIcon icon, const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);
    // A centred accent text button.
    SearchActionRow(const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    JbIcon m_icon = JbIcon::None;
    QString m_title;
    bool m_button = false;
};

// A white icon on an accent circle (a leading view).
class SearchIconCircle : public MvView {
    Q_OBJECT
public:
    explicit SearchIconCircle(JbIcon icon, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JbIcon m_icon;
};

// A line of secondary text, centred (the empty result).
class SearchNote : public MvView {
    Q_OBJECT
public:
    explicit SearchNote(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

class LazyList;

// Up and Down move the keyboard focus between the block's rows (each tagged with its
// row key); true when the key was used.
bool stepSearchFocus(QWidget *from, int key);
// Focuses the block's first row that takes the focus (from the search field's Down).
bool focusFirstSearchRow(LazyList *list);
// Marks a built row with its key, for the stepping above.
void tagSearchRow(QWidget *row, const QString &key);

} // namespace mv
