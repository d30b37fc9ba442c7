#pragma once
// A chat-list row (RowTile) with its swipe actions (ChatSwipe): avatar or icon tile,
// title with its marks, the preview / draft / typing line with the delivery ticks,
// the time and the counters; dragged to the left it uncovers delete, mute and hide,
// springing open or shut. One row of the process is open at a time, and an action
// runs only after its row has sprung back.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/text_tools.h"

#include <QFont>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace mv {

struct RowTileInfo {
    QString key;
    QString title;
    QString preview;
    QString draft;
    QString time;
    bool selected = false;
    bool pinned = false;
    bool muted = false;
    bool mentioned = false;
    int autoDeleteDays = 0;
    int64_t unread = 0;
    int checks = 0; // −2 failed, −1 pending, 0 none, 1 sent, 2 read
    QStringList typingNames;
    int icon = 0;   // 0 avatar, 1 megaphone, 2 folder
    bool starred = false;
    bool channel = false;
    QString senderName;
    QString senderFace;
    QString face;
    int tone = -1;
    // Swipe inputs.
    bool isGroup = false;
    bool special = false; // saved messages or announcements
    bool operator==(const RowTileInfo &) const = default;
};

// The width of the action strip: 152 for special rows, else 228, at most 0.78 × the row.
double swipeActionWidth(bool special, double rowWidth);
// Whether a released drag opens the row: velocity to the left in px/s.
bool swipeOpens(double velocityLeft, double offset, double actionWidth);
// The position of a spring (mass 0.42, stiffness 280, damping 21) after t seconds.
double springAt(double from, double to, double velocity, double t);

class ChatRow : public MvPressable {
    Q_OBJECT
public:
    explicit ChatRow(QWidget *parent = nullptr);
    ~ChatRow() override;
    // compact: a row inside a card (the friend list); inset: the split layout's card rows.
    void set(const RowTileInfo &info, bool inset, bool compact = false);
    const RowTileInfo &info() const { return m_info; }
    // Whether the face's picture has arrived (initials are drawn until then).
    bool showsFace() const { return !m_face.isNull(); }
    std::function<void(QRect anchor)> onMenu;
    std::function<void(QString action)> onAction; // "delete", "mute", "hide"

    double offset() const { return m_offset; }
    bool isOpen() const { return m_open; }
    // Swipe steps (also for tests): a drag by dx (right positive), its release.
    void dragBy(double dx);
    void release(double velocityLeft);
    // Runs an action after the row has sprung back.
    void closeThen(const QString &action);
    void shut();
    static ChatRow *openRow();

    QSize sizeHint() const override;
    static double rowHeight(bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void claim();
    void glide(double target, double velocity, std::function<void()> done = {});
    QRectF cardRect() const;
    QString actionAt(const QPointF &at) const;
    // Loads the row's face and its sender's face when their addresses changed.
    void loadFaces();
    // The row's fonts, made once per scale, language and application font rather than
    // at every paint (a fresh font looks its faces up again).
    struct Fonts {
        bool made = false;
        double scale = 0;
        bool compact = false;
        QFont base;
        QFont time;
        QFont title;
        QFont line;
        QFont pill;
    };
    const Fonts &fonts();
    // A text of the row as fitted to its room and shaped, once per change of the text, its
    // font or its room: a paint draws the shaped line (a new message refits the preview and
    // the time; the title keeps its fit).
    struct Fitted {
        bool made = false;
        QString text;
        QFont font;
        double room = 0; // < 0: the whole text, not elided
        Qt::LayoutDirection direction = Qt::LeftToRight;
        LineText line;
    };
    const LineText &fit(Fitted &slot, const QString &text, const QFont &font, double room) const;

    RowTileInfo m_info;
    // The loaded pictures of the face and the sender's face, with the addresses they are of.
    QImage m_face;
    QString m_faceOf;
    QImage m_senderFace;
    QString m_senderFaceOf;
    // The pictures of the face and the sender's face as drawn: a new message repaints the
    // row's texts, and its faces are copied.
    PaintCache m_faceDrawn;
    PaintCache m_senderFaceDrawn;
    Fitted m_titleFit;
    Fitted m_timeFit;
    Fitted m_lineFit;
    Fitted m_pillFit;
    Fonts m_fonts;
    bool m_inset = false;
    bool m_compact = false;
    double m_offset = 0;
    double m_actionWidth = 228;
    bool m_open = false;
    bool m_dragging = false;
    bool m_pressInside = false;
    QPointF m_pressAt;
    double m_lastX = 0;
    int64_t m_lastMoveUs = 0;
    double m_velocity = 0; // px/s, positive to the right
    int m_glideSerial = 0;
};

} // namespace mv
