#pragma once
// What the non-text bubbles share: the bubble's rounded shape (the chat look's corner
// radius, a small tail corner at the bottom on the sender's side), the message box
// that holds a column of content on the own or the other side, the quote box, and the
// stamp (views, edited, time, then a spinner, the retry icon or the ticks).

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QPainterPath>

#include <functional>

namespace mv {

// The bubble outline: corners of the radius (the chat look's when none is given),
// the bottom corner on the sender's side `tail`.
QPainterPath messageBubblePath(const QRectF &rect, bool mine, double radius = -1, double tail = 6);
// The corner radius of the current chat look, in logical px.
double chatCorners();

// The box of a call or invitation bubble in a row of the given width: 56 px kept on
// the far side, 12 px on the near side, 2 px above.
QRect sideBubbleRect(int rowWidth, bool mine, int boxWidth, int boxHeight);

// Fills a bubble of the sender's side (the own fill of the chat look, or the others'
// colour) and returns its outline.
QPainterPath paintBubbleFill(QPainter &p, const QWidget *widget, const QRectF &box, bool mine);

// The box around a voice or file bubble: margins 4 above and below and 4 (avatar
// beside) or 12 at the sides, padding 6, at most maxWidth wide, taking the width of
// its content; right for own messages, left for others.
class MessageBox : public MvView {
    Q_OBJECT
public:
    MessageBox(QList<QWidget *> column, bool mine, bool avatarBeside, double maxWidth, QWidget *parent = nullptr);

    QRect boxRect() const;
    bool mine() const { return m_mine; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int boxWidth(int width) const;
    int columnHeight(int innerWidth) const;
    QList<QWidget *> m_column;
    bool m_mine;
    bool m_avatarBeside;
    double m_maxWidth;
};

// The quote box: a 3-px blue bar, the heading (blue, 13 px, 600) and at most two lines
// of the quoted text.
class QuoteBox : public MvView {
    Q_OBJECT
public:
    QuoteBox(const QString &heading, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    mutable TextBox m_heading;
    mutable TextBox m_text;
};

// The stamp of a message: what it shows and in which colours.
struct StampInfo {
    QString views{};
    bool edited = false;
    QString time{};
    QString status{}; // "pending", "failed" or ""
    int ticks = 0;    // 0 none, 1 sent, 2 or more read
    QColor timeColour{};
    QColor readColour{};  // the double check
    QColor errorColour{}; // the retry icon
    double timeSize = 11;
    int timeWeight = 400;
    double errorSize = 16;
    bool mine = false;
};

// The stamp drawn with its right edge at `right`, vertically centred on `midY`;
// returns the retry icon's rectangle (empty when not failed).
QRectF paintStamp(QPainter &p, const StampInfo &s, double right, double midY);
// Where paintStamp puts the retry icon for the same arguments (empty when not failed).
QRectF stampRetryRect(const StampInfo &s, double right, double midY);
double stampWidth(const StampInfo &s);

// The retry icon of a failed message as a control: a pressable laid over the painted
// icon (a little larger, so it is easy to hit) that Tab reaches, Enter and Space
// press and screen readers read as "重新发送". It paints only its focus ring.
class StampRetry : public MvPressable {
    Q_OBJECT
public:
    explicit StampRetry(std::function<void()> onRetry, QWidget *parent = nullptr);
    // Places the control over the painted icon (the owner's coordinates).
    void placeOver(const QRectF &icon);

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;
};

// The small progress ring of a pending message (12 × 12, stroke 1.6).
void paintPendingRing(QPainter &p, const QRectF &box, const QColor &colour, double phase = 0.25);
// The round error mark of a failed message.
void paintErrorMark(QPainter &p, const QRectF &box, const QColor &colour);

// A row of the stamp alone, aligned right (the file bubble's last line).
class StampRow : public MvView {
    Q_OBJECT
public:
    StampRow(StampInfo info, std::function<void()> onRetry, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The retry control of a failed message with a retry action, else nullptr.
    StampRetry *retry() const { return m_retry; }
    // The stamp as drawn now, its colours filled in.
    StampInfo shown() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double midY() const;
    StampInfo m_info;
    StampRetry *m_retry = nullptr;
};

} // namespace mv
