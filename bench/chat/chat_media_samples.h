#pragma once
// Pictures for the media benchmark and the media gallery: the local service run on a
// thread of its own (so that serving is not counted on the UI thread), pictures of
// mixed sizes and formats put into its storage, and a chat whose messages carry them
// (single pictures and albums), for a list that loads them through the process's disk
// image cache and download center as the program does.

#include "chat_samples.h"

#include "core/endpoints.h"

#include "dev_server.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

#include <memory>

namespace samples {

// The local service on a thread of its own, for as long as this lives.
class ServiceThread {
public:
    explicit ServiceThread(bool demo = false)
    {
        // Made, served and destroyed on its own thread.
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, demo] {
                devserver::Options o;
                o.demo = demo;
                m_server = new devserver::DevServer(o);
                m_server->listen(0);
            },
            Qt::BlockingQueuedConnection);
        mv::Endpoints::setApiRootOverride(m_server->baseUrl());
    }
    ~ServiceThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Puts an object into the storage (on the service's thread); gives its address.
    QString put(const QString &name, const QString &type, const QByteArray &bytes)
    {
        QString key;
        QMetaObject::invokeMethod(
            &m_context, [&] { key = m_server->putObject(name, type, bytes); }, Qt::BlockingQueuedConnection);
        return m_server->baseUrl() + QStringLiteral("/openim/") + key;
    }
    QString baseUrl() const { return m_server->baseUrl(); }

private:
    QThread m_thread;
    QObject m_context;
    devserver::DevServer *m_server = nullptr;
};

struct Picture {
    QString url;
    int width = 0;
    int height = 0;
};

inline QByteArray encodePicture(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// `count` pictures of mixed shapes and sizes as JPEG, PNG and WebP.
inline QList<Picture> putPictures(ServiceThread &service, int count)
{
    const QList<QSize> sizes{{1600, 1200}, {1200, 1600}, {800, 800},  {2400, 800},
                             {600, 1400},  {1920, 1080}, {400, 300}, {1080, 1350}};
    const char *formats[] = {"jpeg", "png", "webp"};
    QList<Picture> out;
    for (int i = 0; i < count; ++i) {
        const QSize size = sizes[i % sizes.size()];
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 230));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 140) % 360, 200, 120));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 255, 255, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.4), size.width() * 0.2, size.width() * 0.2);
        p.end();
        const char *format = formats[i % 3];
        const QString url = service.put(QStringLiteral("bench/p%1.%2").arg(i).arg(QString::fromLatin1(format)),
                                        QStringLiteral("image/") + QString::fromLatin1(format),
                                        encodePicture(image, format));
        out << Picture{url, size.width(), size.height()};
    }
    return out;
}

inline TextMessage pictureMessage(const TextMessage &from, const Picture &p, const QString &albumID = {}, int index = 0,
                                  int count = 0)
{
    TextMessage::Extra x;
    x.seq = from.seq();
    x.mediaKind = QStringLiteral("image");
    x.mediaURL = p.url;
    x.mediaName = QStringLiteral("picture.jpg");
    x.mediaWidth = p.width;
    x.mediaHeight = p.height;
    x.mediaAlbumID = albumID;
    x.mediaAlbumIndex = index;
    x.mediaAlbumCount = count;
    return TextMessage(from.clientMsgID(), from.sendID(), from.recvID(), QString(), from.sendTime(), from.groupID(), x);
}

// A chat of `count` messages in which the pictures replace every third message from the
// newest back: every fourth group of pictures is an album of 2 to 5.
inline Chat makeMediaChat(int count, const QList<Picture> &pictures)
{
    Chat c = makeChat(count, false);
    int next = 0;
    int album = 0;
    // From the newest message back, so that the chat opens on pictures.
    for (qsizetype i = c.messages.size() - 8; i > 0 && next < pictures.size();) {
        if (c.messages[i].isService()) {
            --i;
            continue;
        }
        if (album % 4 == 3) {
            const int n = 2 + (album / 4) % 4;
            const qsizetype start = i - n + 1;
            if (start < 1)
                break;
            const QString id = QStringLiteral("album-%1").arg(album);
            const TextMessage head = c.messages[start];
            for (qsizetype k = start; k <= i && next < pictures.size(); ++k) {
                if (c.messages[k].isService())
                    continue;
                // The album's items come from one sender at one time.
                const TextMessage m(c.messages[k].clientMsgID(), head.sendID(), head.recvID(), QString(),
                                    head.sendTime(), head.groupID(), {.seq = c.messages[k].seq()});
                c.messages[k] = pictureMessage(m, pictures[next++], id, int(k - start), n);
            }
            i = start - 3;
        } else {
            c.messages[i] = pictureMessage(c.messages[i], pictures[next++]);
            i -= 3;
        }
        ++album;
    }
    return c;
}

} // namespace samples
