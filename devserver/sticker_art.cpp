// The sticker art the local service makes itself: small Lottie animations (a bouncing,
// turning face in the index's colours) and WebP pictures drawn with QPainter.

#include "sticker_state.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace devserver {

namespace {

// A Lottie property that does not move: "a" 0 tells the player that "k" is the value itself, not
// the key list keyed() writes.
json::value still(json::value v) { return json::object{{"a", 0}, {"k", std::move(v)}}; }

// Channels are fractions of 1; the colour's own alpha is dropped, as opacity comes from the fill's
// "o".
json::array rgba(const QColor &c) { return json::array{c.redF(), c.greenF(), c.blueF(), 1.0}; }

// A keyframed value over the animation: one key per given (frame, value), eased.
json::value keyed(const QList<std::pair<int, json::array>> &keys)
{
    json::array k;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        json::object key{{"t", keys[i].first}, {"s", keys[i].second}};
        // The easing pair shapes the way to the next key, so the last key has none; these handles
        // start and end each stretch slowly.
        if (i + 1 < keys.size()) {
            key["i"] = json::object{{"x", json::array{0.4}}, {"y", json::array{1.0}}};
            key["o"] = json::object{{"x", json::array{0.6}}, {"y", json::array{0.0}}};
        }
        k.push_back(std::move(key));
    }
    return json::object{{"a", 1}, {"k", std::move(k)}};
}

// The identity transform that ends a shape group; scale and opacity are percentages, hence 100.
json::object transform()
{
    return json::object{{"ty", "tr"},           {"p", still(json::array{0, 0})}, {"a", still(json::array{0, 0})},
                        {"s", still(json::array{100, 100})}, {"r", still(0)}, {"o", still(100)}};
}

// x and y are the centre, w and h full diameters. The fill colours the shapes listed before it in
// the group, so the order matters.
json::object ellipse(double x, double y, double w, double h, const QColor &fill)
{
    json::array items;
    items.push_back(json::object{{"ty", "el"}, {"p", still(json::array{x, y})}, {"s", still(json::array{w, h})}});
    items.push_back(json::object{{"ty", "fl"}, {"c", still(rgba(fill))}, {"o", still(100)}});
    items.push_back(transform());
    return json::object{{"ty", "gr"}, {"it", std::move(items)}};
}

} // namespace

QByteArray stickerLottie(int index)
{
    // Both colours share one hue: index 8 gives 376 % 360 = 16.
    const QColor face = QColor::fromHsv((index * 47) % 360, 170, 250);
    const QColor dark = QColor::fromHsv((index * 47) % 360, 200, 90);
    const int frames = 60;
    // Degrees to each side: 10, 18, 26 or 34.
    const int swing = 10 + (index % 4) * 8;
    json::array shapes;
    shapes.push_back(ellipse(-70, -40, 50, 70, dark)); // eyes
    shapes.push_back(ellipse(70, -40, 50, 70, dark));
    shapes.push_back(ellipse(0, 80, 140 + (index % 3) * 30, 40 + (index % 2) * 40, dark)); // mouth
    // Lottie paints earlier shapes on top, so the face goes last; first, it would cover the eyes
    // and mouth.
    shapes.push_back(ellipse(0, 0, 400, 400, face));
    // First and last keys are equal, so the loop has no jump. The anchor is the face's centre,
    // which rises 40 px by the middle frame.
    json::object ks{
        {"o", still(100)},
        {"r", keyed({{0, json::array{-swing}}, {frames / 2, json::array{swing}}, {frames, json::array{-swing}}})},
        {"p", keyed({{0, json::array{256, 276, 0}}, {frames / 2, json::array{256, 236, 0}}, {frames, json::array{256, 276, 0}}})},
        {"a", still(json::array{0, 0, 0})},
        {"s", keyed({{0, json::array{95, 95, 100}}, {frames / 2, json::array{105, 105, 100}}, {frames, json::array{95, 95, 100}}})},
    };
    json::object layer{{"ddd", 0}, {"ind", 1}, {"ty", 4}, {"nm", "face"}, {"sr", 1},     {"ks", std::move(ks)},
                       {"ao", 0},  {"shapes", std::move(shapes)}, {"ip", 0}, {"op", frames}, {"st", 0}, {"bm", 0}};
    // 60 frames at 30 a second last two seconds. isLottie() looks for "fr", "op" and "layers".
    json::object doc{{"v", "5.5.2"}, {"fr", 30}, {"ip", 0}, {"op", frames}, {"w", 512}, {"h", 512},
                     {"nm", jstr(QStringLiteral("sticker %1").arg(index))}, {"ddd", 0}, {"assets", json::array{}},
                     {"layers", json::array{std::move(layer)}}};
    return toBytes(doc);
}

QByteArray stickerPicture(int index, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor a = QColor::fromHsv((index * 59) % 360, 160, 245);
    const QColor b = QColor::fromHsv((index * 59 + 40) % 360, 210, 200);
    const qreal m = side * 0.08;
    QPainterPath star;
    const int points = 4 + index % 4;
    for (int i = 0; i < points * 2; ++i) {
        // Even corners are tips, odd ones notches: for side 256, radii of about 118 and 56. With
        // half the outline the tips reach 0.475 of the side, inside the edge.
        const double r = (i % 2 ? 0.22 : 0.46) * side;
        // The quarter turn back puts the first tip at the top, as y grows downwards.
        const double t = M_PI * i / points - M_PI / 2;
        const QPointF pt(side / 2.0 + r * std::cos(t), side / 2.0 + r * std::sin(t));
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    QLinearGradient g(m, m, side - m, side - m);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.setPen(QPen(Qt::white, side * 0.03));
    p.setBrush(g);
    p.drawPath(star);
    // Painting must end before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(85);
    // A failed encoding gives empty bytes.
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace devserver
