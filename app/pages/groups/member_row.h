#pragma once
// One member's row of the group pages: avatar (with the muted badge), title with the
// "禁言中" chip while muted, the ID or mute line, and the role on the right. A tap (click,
// touch, Enter or Space) runs onTap; a right click, a touch or pen held still for 400 ms,
// the Menu key or Shift+F10 runs onMenu with the place to anchor the menu at (window
// coordinates).

#include "core/clock.h"
#include "services/group_member.h"
#include "ui/kit/kit_pressable.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QStaticText>

#include <functional>
#include <optional>

namespace mv {

class MemberRow : public JbFocusPressable {
    Q_OBJECT
public:
    struct Look {
        QString title;
        QString subtitle;
        QString role;
        bool muted = false;
        bool staff = false; // the role label in the accent colour
        QString faceURL;
    };
    MemberRow(Look look, std::function<void()> onTap, std::function<void(QRectF)> onMenu, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    // Shows another look (the time left of a running mute) without making the row anew.
    void setLook(Look look);
    // Opens the menu as the keyboard would (tests).
    void openMenu();
    // Shapes the lines and draws the face for a row of that width ahead of its first paint
    // (a list measuring the row in idle time), which then only shows them.
    void prepare(int width);
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A line of the row shaped once for its text, font and room (cut with an ellipsis when
    // longer) and drawn as it is until one of them changes: a row scrolling into view is
    // painted several times, and shaping is most of what painting it costs.
    struct Line {
        QStaticText shaped;
        QString text;
        QFont font;
        double room = -1;
        // room < 0: as long as the text is.
        const QStaticText &get(const QString &text, const QFont &font, double room);
    };
    // The lines of a row `width` wide, shaped.
    struct Shaped {
        const QStaticText *role = nullptr;
        const QStaticText *chip = nullptr; // "禁言中" while muted
        const QStaticText *title = nullptr;
        const QStaticText *subtitle = nullptr;
        double chipWidth = 0;
        double titleRoom = 0; // what the name may take beside the chip
    };
    Shaped shape(double width);
    // The face with its badge: drawn for the theme, size and pixel ratio, then kept.
    const QPixmap &facePicture(bool dark);
    QRect faceArea() const;
    QFont partFont(int pixelSize, QFont::Weight weight = QFont::Normal) const;
    // Where the role on the right begins, and the line under the name, for a row `width`
    // wide (the row's own width when none).
    double roleLeft(double width = -1) const;
    QRectF subtitleBox(double width = -1) const;

    Look m_look;
    mutable QString m_roleWidthFor;
    mutable int m_roleWidthSize = 0;
    mutable double m_roleWidth = 0;
    std::function<void(QRectF)> m_onMenu;
    QImage m_face;
    // The round face (or the initial) with its badge, drawn once.
    QPixmap m_facePicture;
    uint64_t m_faceKey = 0;
    Line m_titleLine, m_chipLine, m_roleLine, m_subtitleLine;
    // A touch or pen on the row: held still long enough it opens the menu, lifted sooner a tap.
    ClockTimer m_hold;
    std::optional<int> m_holdPointer;
    QPointF m_holdAt; // global, logical px
    bool m_held = false;
};

// What a member's row says, by the group's rules and my role (widget-free).
MemberRow::Look memberLook(const GroupMember &member, bool showID);

} // namespace mv
