// The pictures of the demo set: a face for every demo account and, in the chat of alice
// and bob, pictures of several shapes and formats (JPEG, PNG, WebP; one without its size
// in the message) and an album of four with a caption. The pictures are drawn here at
// start, not kept as files.

#include "core.h"
#include "services_state.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace devserver {

namespace {

// Where the demo objects are read (a loopback address: the client rewrites it to the
// service it talks to).
QString objectAddress(const QString &key) { return QStringLiteral("http://127.0.0.1:10005/openim/") + key; }

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    if (!writer.write(image))
        return {};
    return bytes;
}

// A landscape: a sky from `top` to `bottom`, a sun, and two rows of hills.
QImage scene(QSize size, QColor top, QColor bottom, QColor hills, double sunAt)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    p.fillRect(image.rect(), sky);
    const double w = size.width();
    const double h = size.height();
    const double r = std::min(w, h) * 0.12;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 170, 230));
    p.drawEllipse(QPointF(w * sunAt, h * 0.35), r, r);
    for (int row = 0; row < 2; ++row) {
        QPainterPath hill;
        const double base = h * (0.62 + 0.14 * row);
        hill.moveTo(0, h);
        hill.lineTo(0, base);
        for (int i = 0; i <= 8; ++i)
            hill.quadTo(w * (i + 0.5) / 8, base - h * (0.08 + 0.05 * ((i + row) % 3)), w * (i + 1) / 8, base);
        hill.lineTo(w, h);
        hill.closeSubpath();
        p.setBrush(row == 0 ? hills.lighter(125) : hills);
        p.drawPath(hill);
    }
    return image;
}

// A face: a soft colour field with a round head and shoulders.
QImage face(QColor colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 256, 256);
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour.darker(115));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawEllipse(QPointF(128, 100), 46, 46);
    p.drawEllipse(QRectF(48, 160, 160, 150));
    return image;
}

struct Shot {
    QString name;
    QImage image;
    const char *format;
    bool sizeKnown;
};

} // namespace

void loadMediaDemo(DevServerPrivate &d)
{
    const QStringList keys{QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"),
                           QStringLiteral("dave"), QStringLiteral("erin")};
    const QList<QColor> colours{QColor(0xE17076), QColor(0x65AADD), QColor(0x7BC862), QColor(0xFAA774),
                                QColor(0xA695E7)};
    User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    if (!alice || !bob)
        return; // no demo set
    // A set made earlier: its messages and faces are kept; the pictures themselves are
    // drawn again only when storage lost them (a data folder from before storage kept its
    // index), under the same names, so the kept messages find them.
    const bool made = !alice->faceURL.isEmpty();
    if (made && servicesOf(d).objects.contains(QStringLiteral("openim/demo/faces/alice.png")))
        return;

    for (qsizetype i = 0; i < keys.size(); ++i) {
        User *u = d.userByEmail(keys[i] + QStringLiteral("@zindle.example"));
        if (!u)
            continue;
        const QString key = putObject(d, QStringLiteral("demo/faces/%1.png").arg(keys[i]), QStringLiteral("image/png"),
                                      encoded(face(colours[i]), "png"));
        if (key.isEmpty() || made)
            continue;
        u->faceURL = objectAddress(key);
        d.db.saveUser(*u);
    }

    const QString aliceID = alice->userID;
    const QString bobID = bob->userID;
    const QString conv = DevServerPrivate::singleConversation(aliceID, bobID);
    const QList<Shot> fromBob{
        {QStringLiteral("sunset.jpg"), scene(QSize(1600, 1200), QColor(0x2B1B5A), QColor(0xF39C6B), QColor(0x3B2F4A), 0.7),
         "jpeg", true},
        {QStringLiteral("tower.png"), scene(QSize(600, 1400), QColor(0x0E4D92), QColor(0x9AD0EC), QColor(0x1F5F3F), 0.5),
         "png", true},
        {QStringLiteral("coast.webp"), scene(QSize(2400, 800), QColor(0x87CEEB), QColor(0xE0F7FA), QColor(0x2E7D32), 0.2),
         "webp", true},
        {QStringLiteral("lake.jpg"), scene(QSize(1080, 1080), QColor(0x004D40), QColor(0x80CBC4), QColor(0x263238), 0.4),
         "jpeg", false},
    };
    qint64 at = d.nowMs() - 10 * 60'000;
    const auto post = [&](const QString &from, const QString &to, const Shot &shot, json::object extra) {
        const QByteArray bytes = encoded(shot.image, shot.format);
        const QString key = putObject(d, QStringLiteral("demo/chat/") + shot.name,
                                      QStringLiteral("image/") + QString::fromLatin1(shot.format), bytes);
        if (bytes.isEmpty() || key.isEmpty() || made)
            return;
        MsgRecord m;
        m.sendID = from;
        m.recvID = to;
        m.clientMsgID = QString::number(QRandomGenerator::system()->generate64(), 16);
        m.senderPlatformID = 5;
        m.senderNickname = d.db.users.value(from).nickname;
        m.msgFrom = 100;
        m.contentType = content::Picture;
        json::object picture{{"uuid", jstr(m.clientMsgID)},
                             {"type", jstr(QString::fromLatin1(shot.format))},
                             {"size", qint64(bytes.size())},
                             {"width", shot.sizeKnown ? qint64(shot.image.width()) : 0},
                             {"height", shot.sizeKnown ? qint64(shot.image.height()) : 0},
                             {"url", jstr(objectAddress(key))}};
        json::object body = std::move(extra);
        body["sourcePath"] = "";
        body["sourcePicture"] = picture;
        body["bigPicture"] = picture;
        body["snapshotPicture"] = picture;
        m.content = toBytes(body);
        m.sendTime = m.createTime = (at += 20'000);
        m.sessionType = SingleChat;
        d.store(conv, m);
    };
    for (const Shot &shot : fromBob)
        post(bobID, aliceID, shot, {});

    // Alice's album: four pictures sent together, the caption on the first.
    const QList<QColor> tones{QColor(0x1565C0), QColor(0xAD1457), QColor(0x2E7D32), QColor(0xEF6C00)};
    for (int i = 0; i < 4; ++i) {
        const Shot shot{QStringLiteral("hike-%1.jpg").arg(i + 1),
                        scene(i % 2 ? QSize(900, 1200) : QSize(1200, 900), tones[i].lighter(160), tones[i].lighter(110),
                              tones[i].darker(160), 0.3 + 0.15 * i),
                        "jpeg", true};
        json::object extra{{"albumId", "demo-album-hike"}, {"albumIndex", i}, {"albumCount", 4}};
        if (i == 0)
            extra["caption"] = "周末去爬山了 ⛰️";
        post(aliceID, bobID, shot, std::move(extra));
    }
}

} // namespace devserver
