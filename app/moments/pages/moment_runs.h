#pragma once
// A painted text of the moments screens made of spans: plain text, names (a tap opens
// the person) and web links (a tap opens the address). It is laid out once per width
// and the layout kept, so a card measured, laid out and painted several times shapes
// its texts once. Names and links are reached by mouse and by keyboard (Tab moves from
// one to the next inside the text, Enter or Space opens it); the plain text is the
// accessible name. Presses that fall on plain text go on to the control underneath
// (the card opens its post, a comment row takes its tap).

#include "ui/kit/rich_text.h"
#include "ui/toolkit/ui_env.h"

#include <QHash>

#include <functional>

namespace mv {

struct MomentSpan {
    enum Kind { Plain, Name, Link, Mark };
    QString text;
    Kind kind = Plain;
    QString target{}; // Name: the user ID; Link: the address as written
};

struct MomentRunsStyle {
    double size = 16;
    int weight = 400;
    double lineHeight = 1.4;
    int nameWeight = 600;
    // The colour of the plain text for a brightness (default: the primary text).
    std::function<QColor(bool dark)> colour{};
};

// The text and runs of the spans: names and links as runs with their targets, marks as
// coloured runs nobody taps, every run cut at emoji boundaries.
std::pair<QString, QList<RichRun>> momentRuns(const QList<MomentSpan> &spans);

class MomentRunsText : public MvView {
    Q_OBJECT
public:
    MomentRunsText(QList<MomentSpan> spans, MomentRunsStyle style, QWidget *parent = nullptr);

    void setSpans(const QList<MomentSpan> &spans);
    const QString &text() const { return m_text; }
    // A tap on a name or a link (the run holds its kind and target).
    std::function<void(const RichRun &)> onRun;
    // A right click or the menu key: the desktop's long press.
    std::function<void()> onLongPress;
    // Whether Tab stops on the names and links (default: when there are any).
    void setRunsByKeyboard(bool reachable);

    // The names and links a tap opens, in order, each whole (range, kind, target).
    QList<RichRun> tappableRuns() const { return m_tappable; }
    // Which of them is at a point of the widget, if any.
    std::optional<int> tappableAt(const QPointF &at) const;
    // Runs the tap of one of them, as a click on it would.
    void activate(int index);
    // Lines of the text laid out at a width of text (no margins), and the text on one.
    int lineCount(int width) const;
    TextRange lineRange(int width, int line) const;
    // The run the keyboard is on (-1: none).
    int focusedRun() const { return m_focusRun; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void envChanged(int changes) override;

private:
    RichTextLayout &laidOut(int width) const;
    int textWidth(int width) const; // the widget's width less its contents margins
    int hintHeight() const;
    void refreshFocusPolicy();
    void announceFocus();

    QString m_text;
    QList<RichRun> m_runs;
    QList<RichRun> m_tappable;
    MomentRunsStyle m_style;
    mutable RichTextLayout m_layout;
    mutable int m_styledFor = -1; // the brightness the layout's colours are for
    mutable QHash<int, int> m_heights;
    bool m_keyboard = true;
    int m_focusRun = -1;
    int m_pressed = -1;
};

} // namespace mv
