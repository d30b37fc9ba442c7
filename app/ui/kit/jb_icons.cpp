/*
 * Turns an icon name into vector outlines and paints them at any size. The drawing step builds two
 * paths in a 24 by 24 grid whose y axis points down, one to be outlined and one to be filled, and
 * the painting step maps that grid onto the target box and picks the stroke width. Glyphs and icon
 * views end up in the same painting call, so a change to a shape or to the width rule shows
 * wherever icons are used. No paths are kept between calls: each paint builds its icon anew.
 */
#include "ui/kit/jb_icons.h"

#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

namespace {

// Joins the points with straight lines in the order given. The path stays open unless close is
// set, and an open path gets round caps at its two ends when stroked, while a closed one gets a
// join there.
QPainterPath poly(std::initializer_list<QPointF> points, bool close = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &pt : points) {
        // The first point has to be a move: a lineTo on an empty QPainterPath would start at (0,
        // 0) and draw a stray line from the grid's corner.
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    if (close)
        path.closeSubpath();
    return path;
}

QPainterPath circle(double cx, double cy, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath rounded(double x, double y, double w, double h, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Paints in the 24-unit grid: `stroke` paths outlined, `fill` paths filled.
struct Drawing {
    // Both paths gather all their parts before anything is painted, so an icon costs at most one
    // fill and one stroke call, however many pieces it has.
    QPainterPath stroke;
    QPainterPath fill;
    void s(const QPainterPath &p) { stroke.addPath(p); }
    void f(const QPainterPath &p) { fill.addPath(p); }
};

// Builds the shape only; colour, scale and line width are left to paintJbIcon. Coordinates mark
// the middle of a stroke, so about one more unit is inked on either side, and outlines need to
// stay that far inside 0 to 24. The switch has no default, which lets compilers warn when a new
// JbIcon has no case; such an icon would come back as two empty paths and paint nothing.
Drawing draw(JbIcon icon)
{
    Drawing d;
    switch (icon) {
    case JbIcon::None:
        break;
    case JbIcon::ChevronRight:
        d.s(poly({{9, 5.5}, {15.5, 12}, {9, 18.5}}));
        break;
    case JbIcon::ChevronLeft:
        d.s(poly({{15, 5.5}, {8.5, 12}, {15, 18.5}}));
        break;
    case JbIcon::Close:
        d.s(poly({{6, 6}, {18, 18}}));
        d.s(poly({{18, 6}, {6, 18}}));
        break;
    case JbIcon::Check:
        d.s(poly({{4.5, 12.5}, {9.5, 17.5}, {19.5, 7}}));
        break;
    case JbIcon::DoubleCheck:
        d.s(poly({{1.8, 12.8}, {6.3, 17.3}, {15.8, 7.6}}));
        // The same tick moved 6 units to the right, but with its short leg cut down to start at
        // (11.2, 16.2). At full length that leg would start at (7.8, 12.8) and run across the
        // first tick.
        d.s(poly({{11.2, 16.2}, {12.3, 17.3}, {21.8, 7.6}}));
        break;
    case JbIcon::Copy: {
        d.s(rounded(8.5, 8.5, 11.5, 11.5, 2.2));
        // The sheet behind is an open path that ends on the front sheet's top and left edges, x
        // and y 8.5. Nothing is filled here, so a complete second rectangle would show through the
        // front one. Its corners bend over 2.2 units, like the front sheet's radius.
        QPainterPath back;
        back.moveTo(8.5, 15.5);
        back.lineTo(6.2, 15.5);
        back.quadTo(4, 15.5, 4, 13.3);
        back.lineTo(4, 6.2);
        back.quadTo(4, 4, 6.2, 4);
        back.lineTo(13.3, 4);
        back.quadTo(15.5, 4, 15.5, 6.2);
        back.lineTo(15.5, 8.5);
        d.s(back);
        break;
    }
    case JbIcon::QrCode:
        d.s(rounded(4, 4, 6, 6, 1));
        d.s(rounded(14, 4, 6, 6, 1));
        d.s(rounded(4, 14, 6, 6, 1));
        // Each dot is centred in its frame: 6.2 plus half of 1.6 is 7, the middle of a square from
        // 4 to 10. The four blocks that follow fill the corner without a frame.
        d.f(rounded(6.2, 6.2, 1.6, 1.6, 0.3));
        d.f(rounded(16.2, 6.2, 1.6, 1.6, 0.3));
        d.f(rounded(6.2, 16.2, 1.6, 1.6, 0.3));
        d.f(rounded(13, 13, 3, 3, 0.5));
        d.f(rounded(17.5, 13, 3, 3, 0.5));
        d.f(rounded(13, 17.5, 3, 3, 0.5));
        d.f(rounded(17.5, 17.5, 3, 3, 0.5));
        break;
    case JbIcon::Eye: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // The curve doesn't reach its control points. With both at y 5.5 and both ends at y 12,
        // the lid peaks at 12 - 0.75 * 6.5, about 7.1, which leaves room above the pupil, whose
        // top is at 8.7.
        eye.cubicTo(5.5, 5.5, 18.5, 5.5, 22, 12);
        eye.cubicTo(18.5, 18.5, 5.5, 18.5, 2, 12);
        eye.closeSubpath();
        d.s(eye);
        d.f(circle(12, 12, 3.3));
        break;
    }
    case JbIcon::Block:
        d.s(circle(12, 12, 8.6));
        // The slash ends on the ring: 8.6 times the cosine of 45 degrees is about 6.1, so the ends
        // lie 6.1 units from 12 in x and y.
        d.s(poly({{5.9, 5.9}, {18.1, 18.1}}));
        break;
    case JbIcon::VolumeOff: {
        d.f(poly({{3, 9}, {7, 9}, {12.5, 4.5}, {12.5, 19.5}, {7, 15}, {3, 15}}, true));
        d.s(poly({{15.5, 9.5}, {20.5, 14.5}}));
        d.s(poly({{20.5, 9.5}, {15.5, 14.5}}));
        break;
    }
    case JbIcon::Person: {
        d.s(circle(12, 8, 4));
        QPainterPath body;
        body.moveTo(4.5, 20.5);
        body.cubicTo(4.5, 16, 8, 14, 12, 14);
        body.cubicTo(16, 14, 19.5, 16, 19.5, 20.5);
        d.s(body);
        break;
    }
    // The figure from Person moved 2 units to the left, with the right shoulder ending early to
    // give its place to the plus sign.
    case JbIcon::PersonAdd: {
        d.s(circle(10, 8, 4));
        QPainterPath body;
        body.moveTo(2.5, 20.5);
        body.cubicTo(2.5, 16, 6, 14, 10, 14);
        body.cubicTo(12.5, 14, 14.6, 14.8, 15.9, 16.2);
        d.s(body);
        d.s(poly({{19, 13}, {19, 21}}));
        d.s(poly({{15, 17}, {23, 17}}));
        break;
    }
    case JbIcon::People: {
        d.s(circle(9, 8, 3.6));
        QPainterPath body;
        body.moveTo(2.5, 19.5);
        body.cubicTo(2.5, 15.5, 5.5, 13.6, 9, 13.6);
        body.cubicTo(12.5, 13.6, 15.5, 15.5, 15.5, 19.5);
        d.s(body);
        // Only the outer right side of the second person is drawn, as two open curves. With
        // outlines alone, a full figure would show through the one in front.
        QPainterPath head2;
        head2.moveTo(15, 4.7);
        head2.cubicTo(17.3, 4.2, 19.6, 5.9, 19.6, 8.3);
        head2.cubicTo(19.6, 10.3, 18.1, 11.8, 16.2, 12);
        d.s(head2);
        QPainterPath body2;
        body2.moveTo(18, 14);
        body2.cubicTo(20.3, 14.6, 21.6, 16.4, 21.6, 19.5);
        d.s(body2);
        break;
    }
    case JbIcon::Bell:
    // Both bells share one outline, so switching between them only adds or removes the slash and
    // the bell itself doesn't move.
    case JbIcon::BellOff: {
        QPainterPath bell;
        bell.moveTo(6, 16.5);
        bell.lineTo(6, 11);
        bell.cubicTo(6, 7.2, 8.6, 4.8, 12, 4.8);
        bell.cubicTo(15.4, 4.8, 18, 7.2, 18, 11);
        bell.lineTo(18, 16.5);
        bell.lineTo(19.5, 18);
        bell.lineTo(4.5, 18);
        bell.closeSubpath();
        d.s(bell);
        QPainterPath clapper;
        clapper.moveTo(10, 20.5);
        clapper.quadTo(12, 22, 14, 20.5);
        d.s(clapper);
        d.s(poly({{12, 3}, {12, 4.8}}));
        if (icon == JbIcon::BellOff)
            d.s(poly({{3.5, 3.5}, {20.5, 20.5}}));
        break;
    }
    case JbIcon::Lock: {
        d.s(rounded(5, 10.5, 14, 10, 2.5));
        QPainterPath shackle;
        // The shackle starts and ends at y 10.5, the top edge of the body, so the strokes meet
        // without a gap.
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 8);
        shackle.cubicTo(8, 5.3, 9.8, 3.8, 12, 3.8);
        shackle.cubicTo(14.2, 3.8, 16, 5.3, 16, 8);
        shackle.lineTo(16, 10.5);
        d.s(shackle);
        d.s(poly({{12, 14.5}, {12, 16.5}}));
        break;
    }
    case JbIcon::Shield: {
        QPainterPath s;
        s.moveTo(12, 3);
        s.lineTo(19, 5.8);
        s.lineTo(19, 11.3);
        s.cubicTo(19, 15.8, 16.2, 19.3, 12, 21);
        s.cubicTo(7.8, 19.3, 5, 15.8, 5, 11.3);
        s.lineTo(5, 5.8);
        s.closeSubpath();
        d.s(s);
        d.s(poly({{9, 12}, {11.2, 14.2}, {15.2, 10}}));
        break;
    }
    case JbIcon::Palette: {
        QPainterPath s;
        s.moveTo(12, 3);
        s.cubicTo(7, 3, 3, 7, 3, 12);
        s.cubicTo(3, 17, 7, 21, 12, 21);
        s.cubicTo(13.3, 21, 14, 20.2, 14, 19.1);
        // These short curves cut the notch at the lower right of the palette before the outline
        // swings back up to its start.
        s.cubicTo(14, 18.1, 13.2, 17.6, 13.2, 16.6);
        s.cubicTo(13.2, 15.7, 13.9, 15, 14.8, 15);
        s.lineTo(16.6, 15);
        s.cubicTo(19.1, 15, 21, 13.1, 21, 10.6);
        s.cubicTo(21, 6.3, 17, 3, 12, 3);
        s.closeSubpath();
        d.s(s);
        d.f(circle(7.5, 11.5, 1.4));
        d.f(circle(9.5, 7.5, 1.4));
        d.f(circle(14.5, 7.5, 1.4));
        d.f(circle(17.2, 11, 1.4));
        break;
    }
    case JbIcon::Globe: {
        d.s(circle(12, 12, 9));
        QPainterPath m;
        // The upright radius equals the globe's own 9, so this narrow ellipse touches the circle
        // at the top and the bottom.
        m.addEllipse(QPointF(12, 12), 4, 9);
        d.s(m);
        d.s(poly({{3, 12}, {21, 12}}));
        break;
    }
    case JbIcon::Download:
        d.s(poly({{12, 4}, {12, 15}}));
        d.s(poly({{7, 10}, {12, 15}, {17, 10}}));
        d.s(poly({{5, 20}, {19, 20}}));
        break;
    case JbIcon::Info:
        d.s(circle(12, 12, 9));
        d.s(poly({{12, 11}, {12, 16.5}}));
        // The dot is filled rather than stroked, so its size stays in proportion to the icon even
        // when paintJbIcon widens the strokes of a small one.
        d.f(circle(12, 7.8, 1.25));
        break;
    case JbIcon::Logout: {
        // The door frame is left open on its right side, where the arrow passes through at y 12.
        QPainterPath door;
        door.moveTo(10, 4);
        door.lineTo(6.5, 4);
        door.quadTo(4.5, 4, 4.5, 6);
        door.lineTo(4.5, 18);
        door.quadTo(4.5, 20, 6.5, 20);
        door.lineTo(10, 20);
        d.s(door);
        d.s(poly({{10, 12}, {20, 12}}));
        d.s(poly({{16, 8}, {20, 12}, {16, 16}}));
        break;
    }
    case JbIcon::Trash: {
        d.s(poly({{4, 6.5}, {20, 6.5}}));
        d.s(poly({{9, 6.5}, {9, 4.2}, {15, 4.2}, {15, 6.5}}));
        // The can has no top edge of its own: both sides start at y 6.5, on the lid line drawn
        // above.
        QPainterPath can;
        can.moveTo(6, 6.5);
        can.lineTo(7, 18.8);
        can.quadTo(7.2, 20.5, 8.9, 20.5);
        can.lineTo(15.1, 20.5);
        can.quadTo(16.8, 20.5, 17, 18.8);
        can.lineTo(18, 6.5);
        d.s(can);
        d.s(poly({{10, 10.5}, {10, 16.5}}));
        d.s(poly({{14, 10.5}, {14, 16.5}}));
        break;
    }
    case JbIcon::Devices:
        d.s(rounded(4, 5, 16, 11, 1.8));
        d.s(poly({{2, 19.5}, {22, 19.5}}));
        break;
    case JbIcon::Search:
        d.s(circle(10.5, 10.5, 6.5));
        // The handle starts about 6.8 units from the lens centre, just past the radius of 6.5, so
        // it overlaps the ring's stroke but doesn't poke into the lens.
        d.s(poly({{15.3, 15.3}, {20.5, 20.5}}));
        break;
    case JbIcon::Settings: {
        QPainterPath gear;
        const int teeth = 8;
        // Runs round the wheel in steps of 45 degrees and adds one tooth a turn to a single path.
        // Only the first turn moves; later ones draw a line from the previous tooth, which forms
        // the root between the two. The tip of each tooth spans 0.21 radians to either side of its
        // middle angle a.
        for (int k = 0; k < teeth; ++k) {
            const double a = k * 2 * M_PI / teeth;
            const double w = 0.26; // half-width of a tooth, radians
            const double rIn = 7.0, rOut = 9.6;
            auto at = [](double r, double t) { return QPointF(12 + r * std::cos(t), 12 + r * std::sin(t)); };
            const QPointF p1 = at(rIn, a - M_PI / teeth + 0.12);
            if (k == 0)
                gear.moveTo(p1);
            else
                gear.lineTo(p1);
            gear.lineTo(at(rIn, a - w - 0.1));
            gear.lineTo(at(rOut, a - w + 0.05));
            gear.lineTo(at(rOut, a + w - 0.05));
            gear.lineTo(at(rIn, a + w + 0.1));
            gear.lineTo(at(rIn, a + M_PI / teeth - 0.12));
        }
        gear.closeSubpath();
        d.s(gear);
        d.s(circle(12, 12, 3));
        break;
    }
    case JbIcon::Star: {
        QPainterPath star;
        // Ten corners, 36 degrees apart, alternate between the tips at radius 9.5 and the inner
        // corners at 4.2. The start angle of -90 degrees puts the first tip at the top.
        for (int k = 0; k < 10; ++k) {
            const double r = (k % 2 == 0) ? 9.5 : 4.2;
            const double t = -M_PI / 2 + k * M_PI / 5;
            // The centre sits at y 12.6 because a five-pointed star reaches further up than down.
            // It now spans about 3.1 to 20.3; around 12 it would end at 19.7 and look too high.
            const QPointF pt(12 + r * std::cos(t), 12.6 + r * std::sin(t));
            if (k == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        d.s(star);
        break;
    }
    case JbIcon::Heart:
    case JbIcon::HeartFilled: {
        // Two lobes meeting in a point at the bottom.
        QPainterPath heart;
        heart.moveTo(12, 20.2);
        heart.cubicTo(6.2, 16.1, 2.8, 12.6, 2.8, 8.9);
        heart.cubicTo(2.8, 6, 5, 3.9, 7.7, 3.9);
        heart.cubicTo(9.5, 3.9, 11.1, 4.9, 12, 6.5);
        heart.cubicTo(12.9, 4.9, 14.5, 3.9, 16.3, 3.9);
        heart.cubicTo(19, 3.9, 21.2, 6, 21.2, 8.9);
        heart.cubicTo(21.2, 12.6, 17.8, 16.1, 12, 20.2);
        heart.closeSubpath();
        d.s(heart);
        // The filled heart keeps its outline as well. Half of the stroke lies outside the path, so
        // a fill alone would come out smaller than the outlined heart and seem to shrink when the
        // two are swapped.
        if (icon == JbIcon::HeartFilled)
            d.f(heart);
        break;
    }
    case JbIcon::Bookmark:
        d.s(poly({{6.5, 4}, {17.5, 4}, {17.5, 20.5}, {12, 16.5}, {6.5, 20.5}}, true));
        break;
    case JbIcon::File:
        // The outline closes along the diagonal from (18.5, 8) to (14, 3.5), and the next path
        // adds the two other sides of the folded corner.
        d.s(poly({{14, 3.5}, {6.5, 3.5}, {5.5, 4.5}, {5.5, 19.5}, {6.5, 20.5}, {17.5, 20.5}, {18.5, 19.5}, {18.5, 8},
                  {14, 3.5}},
                 true));
        d.s(poly({{14, 3.5}, {14, 8}, {18.5, 8}}));
        d.s(poly({{8.5, 12.5}, {15.5, 12.5}}));
        d.s(poly({{8.5, 16}, {13.5, 16}}));
        break;
    case JbIcon::Link: {
        QPainterPath a;
        a.moveTo(11, 7.5);
        a.lineTo(12.8, 5.7);
        a.cubicTo(14.6, 3.9, 17.4, 3.9, 18.3, 5.7 + 0.0);
        a.cubicTo(20.1, 7.5, 20.1, 9.4, 18.3, 11.2);
        a.lineTo(16.5, 13);
        d.s(a);
        // The second half of the chain is the first turned by 180 degrees around (12, 12): each
        // point (x, y) becomes (24 - x, 24 - y), as (11, 7.5) gives (13, 16.5). An edit to one
        // half needs the matching edit in the other.
        QPainterPath b;
        b.moveTo(13, 16.5);
        b.lineTo(11.2, 18.3);
        b.cubicTo(9.4, 20.1, 6.6, 20.1, 5.7, 18.3);
        b.cubicTo(3.9, 16.5, 3.9, 14.6, 5.7, 12.8);
        b.lineTo(7.5, 11);
        d.s(b);
        d.s(poly({{9.5, 14.5}, {14.5, 9.5}}));
        break;
    }
    case JbIcon::Camera:
        d.s(rounded(3, 7, 18, 13, 2.5));
        d.s(poly({{8.5, 7}, {10, 4.5}, {14, 4.5}, {15.5, 7}}));
        d.s(circle(12, 13.5, 3.5));
        break;
    case JbIcon::Image:
        d.s(rounded(3.5, 4.5, 17, 15, 2.5));
        // The ridge starts on the left edge of the frame, at x 3.5, so the hills seem to run out
        // of the picture.
        d.s(poly({{3.5, 17}, {9, 11.5}, {14, 16.5}, {16.5, 14}, {20.5, 18}}));
        d.f(circle(15.5, 9, 1.6));
        break;
    case JbIcon::Edit: {
        QPainterPath pen;
        pen.moveTo(4, 20);
        pen.lineTo(4.6, 16.2);
        pen.lineTo(15.4, 5.4);
        pen.cubicTo(16.4, 4.4, 17.8, 4.4, 18.7, 5.3);
        pen.cubicTo(19.6, 6.2, 19.6, 7.6, 18.6, 8.6);
        pen.lineTo(7.8, 19.4);
        pen.closeSubpath();
        d.s(pen);
        d.s(poly({{13.5, 7.3}, {16.7, 10.5}}));
        break;
    }
    case JbIcon::Phone: {
        QPainterPath s;
        s.moveTo(6.6, 3.5);
        s.lineTo(9.3, 3.5);
        s.lineTo(10.8, 7.9);
        s.lineTo(8.7, 9.5);
        s.cubicTo(9.9, 12.1, 11.9, 14.1, 14.5, 15.3);
        s.lineTo(16.1, 13.2);
        s.lineTo(20.5, 14.7);
        s.lineTo(20.5, 17.4);
        s.cubicTo(20.5, 19.2, 19.2, 20.5, 17.4, 20.5);
        s.cubicTo(9.6, 20.1, 3.9, 14.4, 3.5, 6.6);
        s.cubicTo(3.5, 4.8, 4.8, 3.5, 6.6, 3.5);
        s.closeSubpath();
        d.s(s);
        break;
    }
    case JbIcon::Video:
        d.s(rounded(3, 6.5, 13, 11, 2.5));
        // The lens stays open at x 16, where the right edge of the camera body (3 + 13) already
        // closes it.
        d.s(poly({{16, 10.5}, {21, 7.5}, {21, 16.5}, {16, 13.5}}));
        break;
    case JbIcon::Chat: {
        QPainterPath s;
        s.moveTo(7.5, 17);
        s.lineTo(6.5, 17);
        s.quadTo(3.5, 17, 3.5, 14);
        s.lineTo(3.5, 7);
        s.quadTo(3.5, 4, 6.5, 4);
        s.lineTo(17.5, 4);
        s.quadTo(20.5, 4, 20.5, 7);
        s.lineTo(20.5, 14);
        s.quadTo(20.5, 17, 17.5, 17);
        s.lineTo(12.5, 17);
        // The tail goes down to a point at (7.5, 20.5), and closing the path draws its upright
        // side back to the start at (7.5, 17).
        s.lineTo(7.5, 20.5);
        s.closeSubpath();
        d.s(s);
        break;
    }
    case JbIcon::Plus:
        d.s(poly({{12, 5}, {12, 19}}));
        d.s(poly({{5, 12}, {19, 12}}));
        break;
    case JbIcon::Megaphone: {
        QPainterPath s;
        s.moveTo(4, 10);
        s.lineTo(4, 14);
        s.quadTo(4, 15, 5, 15);
        s.lineTo(7.5, 15);
        s.lineTo(15, 19);
        s.lineTo(15, 5);
        s.lineTo(7.5, 9);
        s.lineTo(5, 9);
        s.quadTo(4, 9, 4, 10);
        s.closeSubpath();
        d.s(s);
        d.s(poly({{7.5, 15}, {9, 20}}));
        QPainterPath wave;
        wave.moveTo(18, 9.5);
        wave.quadTo(20, 12, 18, 14.5);
        d.s(wave);
        break;
    }
    case JbIcon::Moon: {
        QPainterPath s;
        s.moveTo(20, 14.5);
        // The first three curves follow the inner edge of the crescent from the lower tip to the
        // upper one, and the last three return along the outer edge.
        s.cubicTo(18.7, 15.4, 17.1, 16, 15.4, 16);
        s.cubicTo(11, 16, 8, 13, 8, 8.6);
        s.cubicTo(8, 6.9, 8.6, 5.3, 9.5, 4);
        s.cubicTo(6.3, 5, 4, 8, 4, 11.5);
        s.cubicTo(4, 16.2, 7.8, 20, 12.5, 20);
        s.cubicTo(16, 20, 19, 17.7, 20, 14.5);
        s.closeSubpath();
        d.s(s);
        break;
    }
    case JbIcon::Sun:
        d.s(circle(12, 12, 4));
        // Eight rays, 45 degrees apart, run from radius 7 to 9.3, clear of the disc with its
        // radius of 4.
        for (int k = 0; k < 8; ++k) {
            const double t = k * M_PI / 4;
            d.s(poly({{12 + 7 * std::cos(t), 12 + 7 * std::sin(t)}, {12 + 9.3 * std::cos(t), 12 + 9.3 * std::sin(t)}}));
        }
        break;
    case JbIcon::Timer:
        d.s(circle(12, 13.5, 7.8));
        d.s(poly({{12, 13.5}, {12, 9.5}}));
        d.s(poly({{9.5, 2.8}, {14.5, 2.8}}));
        break;
    case JbIcon::Share:
        d.s(circle(18, 5.5, 2.6));
        d.s(circle(6, 12, 2.6));
        d.s(circle(18, 18.5, 2.6));
        // The lines stop at the rings instead of the centres, since an unfilled ring would show
        // them inside. From (6, 12) to (8.3, 10.8) is about 2.6, the ring's radius.
        d.s(poly({{8.3, 10.8}, {15.7, 6.7}}));
        d.s(poly({{8.3, 13.2}, {15.7, 17.3}}));
        break;
    case JbIcon::Mail:
        d.s(rounded(3, 5.5, 18, 13, 2.2));
        d.s(poly({{3.8, 7.2}, {12, 12.8}, {20.2, 7.2}}));
        break;
    case JbIcon::Key:
        d.s(circle(7.5, 12, 4));
        d.s(poly({{11.5, 12}, {21, 12}, {21, 15}}));
        d.s(poly({{17.5, 12}, {17.5, 14.5}}));
        break;
    case JbIcon::Help: {
        d.s(circle(12, 12, 9));
        QPainterPath q;
        q.moveTo(9.4, 9.4);
        q.cubicTo(9.4, 7.8, 10.6, 6.9, 12, 6.9);
        q.cubicTo(13.6, 6.9, 14.6, 7.9, 14.6, 9.3);
        q.cubicTo(14.6, 10.8, 13.4, 11.3, 12.7, 11.8);
        q.cubicTo(12.1, 12.2, 12, 12.7, 12, 13.6);
        d.s(q);
        d.f(circle(12, 16.8, 1.2));
        break;
    }
    case JbIcon::Smile: {
        d.s(circle(12, 12, 9));
        d.f(circle(9, 10, 1.2));
        d.f(circle(15, 10, 1.2));
        QPainterPath m;
        m.moveTo(8.5, 14);
        m.quadTo(12, 17.5, 15.5, 14);
        d.s(m);
        break;
    }
    case JbIcon::Pin:
        d.s(poly({{9, 4}, {15, 4}, {14, 9.5}, {17, 12.5}, {17, 13.5}, {7, 13.5}, {7, 12.5}, {10, 9.5}}, true));
        d.s(poly({{12, 13.5}, {12, 20.5}}));
        break;
    case JbIcon::More:
        // This icon has only filled parts, so its stroke path stays empty and paintJbIcon skips
        // the pen step.
        d.f(circle(5.5, 12, 1.8));
        d.f(circle(12, 12, 1.8));
        d.f(circle(18.5, 12, 1.8));
        break;
    case JbIcon::Send: {
        QPainterPath s;
        s.moveTo(3.5, 4.5);
        s.lineTo(21, 12);
        s.lineTo(3.5, 19.5);
        s.lineTo(6.3, 12);
        s.closeSubpath();
        d.s(s);
        d.s(poly({{6.3, 12}, {12, 12}}));
        break;
    }
    }
    return d;
}

} // namespace

// Scales the 24-unit grid to the shorter side of the box and centres it along the longer one: a
// box of 40 by 20 gives an icon of 20 with 10 free on the left and right. The painter's state is
// saved and restored, so the caller's pen, brush, transform and hints survive.
void paintJbIcon(QPainter &p, JbIcon icon, const QRectF &box, const QColor &colour)
{
    // An empty box has to be turned away here, because its side of zero would be a divisor in the
    // stroke width below.
    if (icon == JbIcon::None || box.isEmpty())
        return;
    const Drawing d = draw(icon);
    const double side = std::min(box.width(), box.height());
    const double k = side / 24.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(k, k);
    if (!d.fill.isEmpty()) {
        QPainterPath fill = d.fill;
        // Paths use the odd-even rule by default, which leaves holes where filled parts overlap.
        // The winding rule keeps such parts solid when they run in the same direction.
        fill.setFillRule(Qt::WindingFill);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(fill);
    }
    if (!d.stroke.isEmpty()) {
        // Thinner strokes for large icons, never below a crisp pixel for small ones.
        double width = 1.9;
        if (side >= 40)
            width = 1.7;
        // The width is in grid units and is scaled with the icon. At side 24 it gives 1.9 pixels.
        // At side 12 it would give 0.95, so it is raised to 1.15 * 24 / 12 = 2.3 units, which is
        // 1.15 pixels again. The limit takes effect below a side of about 14.5.
        if (side * width / 24.0 < 1.15)
            width = 1.15 * 24.0 / side;
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(d.stroke);
    }
    p.restore();
}

// A painter of one's own takes precedence over the icon. It gets the caller's QPainter as it is,
// with no save and restore around the call, so it has to put back what it changes. A null glyph
// falls through to JbIcon::None and paints nothing.
void JbGlyph::paint(QPainter &p, const QRectF &box, const QColor &colour) const
{
    if (m_painter)
        m_painter(p, box, colour);
    else
        paintJbIcon(p, m_icon, box, colour);
}

// The side is used as given, without scaling it here. Mouse events pass through to the widget
// underneath, so an icon placed on a button doesn't block its clicks.
JbIconView::JbIconView(JbIcon icon, int side, std::function<QColor(bool dark)> colour, QWidget *parent) :
    MvView(parent), m_icon(icon), m_colour(std::move(colour))
{
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void JbIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    // The colour is asked for at each paint rather than stored, so a repaint after a change of
    // brightness picks up the right one.
    paintJbIcon(p, m_icon, QRectF(rect()), m_colour ? m_colour(d) : Jb::accent(d));
}

} // namespace mv
