/*
 * Fills the chat of alice and carol with a run of pictures, short videos, links, voice clips and
 * files, all generated in code, and adds a group the two share with bob. Each media item is
 * encoded, stored as an object under a fixed name and then posted with that object's address.
 * Objects are stored again on every run, while a message is skipped if its numbered id is already
 * in the conversation. This makes repeated runs harmless to the history, but it depends on the
 * items being posted in the same order each time.
 */
#include "demo_shared.h"

#include "core.h"
#include "demo_videos.h"
#include "services_state.h"

#include <QBuffer>
#include <algorithm>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

namespace devserver {

namespace {

QString sharedAddress(const QString &key) { return QStringLiteral("http://127.0.0.1:10005/openim/") + key; }

// Draws a number in seven-segment digits, centred in the box: the service runs without a
// window system, so it has no fonts to draw text with.
void drawNumber(QPainter &p, const QRect &box, int number)
{
    // Bit i of an entry switches on seg[i] below, so the two arrays must keep the same order. The
    // number must not be negative, since a minus sign has no digit value to index with.
    static const int kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const QString digits = QString::number(number);
    // Sizes all follow from the box height. In a 960 by 640 picture h is 213, w 106, t 21 and gap
    // 42, so two digits span 254 pixels and start at x = 352. The minimum of 2 keeps strokes
    // visible in small boxes.
    const int h = box.height() / 3;
    const int w = h / 2;
    const int t = std::max(2, h / 10);
    const int gap = t * 2;
    const int total = int(digits.size()) * w + (int(digits.size()) - 1) * gap;
    int x = box.center().x() - total / 2;
    const int y = box.center().y() - h / 2;
    for (const QChar c : digits) {
        const int bits = kSegments[c.digitValue()];
        const QRect seg[7] = {QRect(x, y, w, t),         QRect(x + w - t, y, t, h / 2),
                              QRect(x + w - t, y + h / 2, t, h / 2), QRect(x, y + h - t, w, t),
                              QRect(x, y + h / 2, t, h / 2), QRect(x, y, t, h / 2),
                              QRect(x, y + h / 2 - t / 2, w, t)};
        for (int i = 0; i < 7; ++i)
            if (bits & (1 << i))
                p.fillRect(seg[i], Qt::white);
        x += w + gap;
    }
}

// A numbered picture: a gradient of the index's hue with its number in the middle.
QByteArray numbered(int index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    // Steps of 37 degrees keep neighbouring pictures apart in colour, and the remainder wraps the
    // hue into 0 to 359. Index 10 runs from hue 10 to hue 70 and shows the number 11.
    g.setColorAt(0, QColor::fromHsv((index * 37) % 360, 140, 230));
    g.setColorAt(1, QColor::fromHsv((index * 37 + 60) % 360, 200, 150));
    p.fillRect(image.rect(), g);
    drawNumber(p, image.rect(), index + 1);
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// A second of a quiet tone as a WAV file (8 kHz, 16 bit, mono).
QByteArray voiceClip(int seconds, int pitch)
{
    // Two seconds make 16000 samples and 32000 data bytes. The peak of 1500, out of a possible
    // 32767, is what keeps the tone quiet.
    const int rate = 8000;
    const int samples = rate * seconds;
    QByteArray data(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(1500 * std::sin(2 * M_PI * pitch * i / rate));
        qToLittleEndian<qint16>(v, data.data() + 2 * i);
    }
    QByteArray out("RIFF");
    auto le32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    };
    auto le16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        out.append(b, 2);
    };
    // The RIFF size leaves out its own eight leading bytes: 36 header bytes remain, plus the data.
    // Two seconds give 32036 here and a file of 32044 bytes.
    le32(36 + quint32(data.size()));
    out.append("WAVEfmt ");
    // The format block is 16 bytes long: PCM, one channel, sample rate, bytes per second, bytes
    // per frame, bits per sample. A change of rate or width must reach these fields as well as the
    // sample loop.
    le32(16);
    le16(1);
    le16(1);
    le32(rate);
    le32(rate * 2);
    le16(2);
    le16(16);
    out.append("data");
    le32(quint32(data.size()));
    out.append(data);
    return out;
}

} // namespace

void loadSharedDemo(DevServerPrivate &d)
{
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    const User *carol = d.userByEmail(QStringLiteral("carol@zindle.example"));
    // All three accounts are required, although bob appears only in the group at the end.
    if (!alice || !bob || !carol)
        return;
    const QString aliceID = alice->userID;
    const QString carolID = carol->userID;
    const QString conv = DevServerPrivate::singleConversation(aliceID, carolID);
    // The history begins three days back and moves on nine minutes per post. With all 45 posts it
    // covers 6 hours and 45 minutes, so it stays in the past.
    qint64 at = d.nowMs() - 3LL * 24 * 3600'000;
    int n = 0;
    // The objects live in memory; the messages may already be in the data folder.
    const auto post = [&](const QString &from, int type, json::object content) {
        const QString to = from == aliceID ? carolID : aliceID;
        // The number and the time advance before the check for an existing message, so skipped
        // posts still use up their place and later ones keep their ids. An item added in the
        // middle would shift every id after it; add new ones at the end.
        const QString id = QStringLiteral("demo-shared-%1").arg(n++);
        at += 9 * 60'000;
        if (d.db.conversation(conv).bySender.contains(from + QLatin1Char('\n') + id))
            return;
        MsgRecord m;
        m.sendID = from;
        m.recvID = to;
        m.clientMsgID = id;
        m.senderPlatformID = 5;
        m.senderNickname = d.db.users.value(from).nickname;
        m.msgFrom = 100;
        m.contentType = type;
        m.content = toBytes(content);
        m.sendTime = m.createTime = at;
        m.sessionType = SingleChat;
        d.store(conv, m);
    };
    const QStringList links{
        QStringLiteral("行程在这里 https://maps.example/trip/lake"),
        QStringLiteral("https://news.example/2026/spring-festival"),
        QStringLiteral("两个都看看：www.docs.example/guide 和 https://video.example/watch?v=42"),
        QStringLiteral("https://a.example/1 https://b.example/2 https://c.example/3 https://d.example/4 https://e.example/5"),
    };
    for (int i = 0; i < 36; ++i) {
        // Alice sends every third item and carol the rest; the recipient follows from the sender
        // in post.
        const QString from = i % 3 == 0 ? aliceID : carolID;
        if (i % 6 == 5) {
            // Every sixth item a short video.
            const QString name = QStringLiteral("demo/shared/clip-%1.mp4").arg(i);
            // Items 5, 17 and 29 are upright, 11, 23 and 35 wide. The same test sets the snapshot
            // width and height in the message, so the two must change together.
            const QByteArray bytes = makeDemoVideo(i % 4 == 1 ? 144 : 256, i % 4 == 1 ? 256 : 144, 30, (i * 23) % 180 - 90);
            const QString key = bytes.isEmpty() ? QString() : putObject(d, name, QStringLiteral("video/mp4"), bytes);
            if (key.isEmpty())
                continue;
            post(from, content::Video,
                 json::object{{"videoPath", ""},
                              {"videoUUID", jstr(QStringLiteral("clip-%1").arg(i))},
                              {"videoUrl", jstr(sharedAddress(key))},
                              {"videoType", "mp4"},
                              {"videoSize", qint64(bytes.size())},
                              {"duration", 2},
                              {"snapshotPath", ""},
                              {"snapshotUUID", ""},
                              {"snapshotSize", 0},
                              {"snapshotUrl", ""},
                              {"snapshotWidth", i % 4 == 1 ? 144 : 256},
                              {"snapshotHeight", i % 4 == 1 ? 256 : 144}});
        } else {
            // Every fourth index, starting at 2, is an upright picture, unless that place is taken
            // by a video.
            const QSize size = i % 4 == 2 ? QSize(600, 900) : QSize(960, 640);
            const QByteArray bytes = numbered(i, size);
            const QString key = putObject(d, QStringLiteral("demo/shared/photo-%1.jpg").arg(i), QStringLiteral("image/jpeg"), bytes);
            if (key.isEmpty())
                continue;
            // One record stands in for the source, big and snapshot picture, so all three lead to
            // the same object.
            const json::object picture{{"uuid", jstr(QStringLiteral("photo-%1").arg(i))},
                                       {"type", "jpeg"},
                                       {"size", qint64(bytes.size())},
                                       {"width", size.width()},
                                       {"height", size.height()},
                                       {"url", jstr(sharedAddress(key))}};
            post(from, content::Picture,
                 json::object{{"sourcePath", ""}, {"sourcePicture", picture}, {"bigPicture", picture}, {"snapshotPicture", picture}});
        }
        // True for 4, 13, 22 and 31, where i / 9 gives 0 to 3, so each of the four links is posted
        // once.
        if (i % 9 == 4) // now and then a link
            post(from, content::Text, json::object{{"content", jstr(links.at((i / 9) % links.size()))}});
        // True for 7, 19 and 31, each with a clip of 3 seconds at a rising pitch: 365, 425 and 485
        // Hz. The duration in the message repeats the length expression and must stay equal to it.
        if (i % 12 == 7) { // and a voice clip
            const QByteArray clip = voiceClip(2 + i % 3, 330 + i * 5);
            const QString key = putObject(d, QStringLiteral("demo/shared/voice-%1.wav").arg(i), QStringLiteral("audio/wav"), clip);
            if (!key.isEmpty())
                post(from, content::Voice,
                     json::object{{"uuid", jstr(QStringLiteral("voice-%1").arg(i))},
                                  {"soundPath", ""},
                                  {"sourceUrl", jstr(sharedAddress(key))},
                                  {"dataSize", qint64(clip.size())},
                                  {"duration", 2 + i % 3}});
        }
    }
    // Two files, one of them named by a careless sender.
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("旅行清单.txt"), QByteArray("护照\n充电器\n雨伞\n")},
        {QStringLiteral("../../run.desktop"), QByteArray("[Desktop Entry]\nType=Application\nExec=false\n")},
    };
    for (const auto &[name, bytes] : files) {
        // Here n is still the number that post will use next, so object, uuid and message id share
        // it. After 43 earlier posts the first file is file-43 in message demo-shared-43.
        const QString key = putObject(d, QStringLiteral("demo/shared/file-%1").arg(n), QStringLiteral("application/octet-stream"), bytes);
        if (key.isEmpty())
            continue;
        post(carolID, content::File,
             json::object{{"uuid", jstr(QStringLiteral("file-%1").arg(n))},
                          {"sourceUrl", jstr(sharedAddress(key))},
                          {"fileName", jstr(name)},
                          {"fileSize", qint64(bytes.size())},
                          {"filePath", ""}});
    }

    // A second group alice and bob share (made once).
    const QString hiking = QStringLiteral("周末徒步");
    // The group is recognised by its name alone, so renaming it leads to a new one on the next
    // run.
    bool there = false;
    for (const Group &g : std::as_const(d.db.groups))
        there = there || g.groupName == hiking;
    if (!there)
        d.addGroup(hiking, {aliceID, bob->userID, carolID});
}

} // namespace devserver
