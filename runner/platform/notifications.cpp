#include "platform/notifications.h"

#include "app/core/clock.h"
#include "drawn_icons.h"
#include "platform/session_bus.h"
#include "platform/sounds.h"
#include "runner_identity.h"
#include "shell.h"
#include "ui_task_queue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace mv::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr qsizetype kMostRemembered = 300;
constexpr int64_t kFaceFreshMs = 24LL * 60 * 60 * 1000;
constexpr qint64 kMostFaceBytes = 8LL * 1024 * 1024;
constexpr int kFaceTimeoutMs = 6000;
constexpr int kFaceEdge = 256;
constexpr int kInitialsSize = 192;

// The notification server's signals, delivered on the UI thread.
class AlertSignals : public QObject {
    Q_OBJECT
public slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);
};

// A notification whose picture is ready, waiting to be sent.
struct Ready {
    uint64_t order = 0; // when it was asked for, counted from 1
    QString tag;        // empty for a notification without a thread
    QString key;
    QString title;
    QString body;
    QString image;
};

struct AlertState {
    std::function<void(const QString &)> open;
    QHash<QString, uint> idOfTag;
    QHash<uint, QString> keyOfId;
    QHash<uint, QString> tagOfId;
    std::optional<bool> markup; // whether the server reads markup in the body
    QList<Ready> waiting;
    bool sending = false;
    // A clear also covers the notifications asked for before it that are not on screen
    // yet: those still fetching their picture or waiting their turn are dropped, and the
    // one whose number the server has not answered yet is closed when the number comes.
    // These are the orders below which a notification counts as cleared (all of them,
    // and per thread tag); they matter only while some notification is on its way.
    uint64_t lastOrder = 0;
    int onTheirWay = 0;
    uint64_t clearedAllBelow = 0;
    QHash<QString, uint64_t> clearedBelowOfTag;
    unsigned generation = 0;
    AlertSignals *listener = nullptr;
    QString listenedBus;
    QString faceFolder;
    QPointer<QNetworkAccessManager> network;
};

AlertState &state()
{
    static AlertState s;
    return s;
}

QDBusMessage serverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// Whether a clear came after the notification was asked for.
bool clearedSince(const Ready &ready)
{
    const auto &s = state();
    if (ready.order < s.clearedAllBelow)
        return true;
    return !ready.tag.isEmpty() && ready.order < s.clearedBelowOfTag.value(ready.tag, 0);
}

// A notification leaves the way (shown, dropped or failed).
void arrived(int count = 1)
{
    auto &s = state();
    s.onTheirWay = std::max(0, s.onTheirWay - count);
    if (s.onTheirWay == 0)
        s.clearedBelowOfTag.clear();
}

void closeOnServer(QDBusConnection &bus, const QList<uint> &ids)
{
    for (const uint id : ids) {
        QDBusMessage message = serverCall(QStringLiteral("CloseNotification"));
        message << id;
        bus.send(message); // the reply is not needed
    }
}

void forget(uint id)
{
    auto &s = state();
    const QString tag = s.tagOfId.take(id);
    s.keyOfId.remove(id);
    if (!tag.isEmpty() && s.idOfTag.value(tag) == id)
        s.idOfTag.remove(tag);
}

void AlertSignals::actionInvoked(uint id, const QString &action)
{
    auto &s = state();
    if (action != QLatin1String("default") || !s.keyOfId.contains(id))
        return; // another program's notification, or another action
    const QString key = s.keyOfId.value(id);
    if (s.open)
        s.open(key);
}

void AlertSignals::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    forget(id);
}

// Subscribes to the server's signals on the bus in use (once per bus).
void listen(QDBusConnection &bus)
{
    auto &s = state();
    if (s.listener && s.listenedBus == bus.name())
        return;
    if (!s.listener)
        s.listener = new AlertSignals;
    s.listenedBus = bus.name();
    bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), s.listener,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"), s.listener,
                SLOT(notificationClosed(uint, uint)));
}

// The program's mark as a file the server can show beside each notification.
QString programIconFile()
{
    static QString path;
    if (!path.isEmpty() && QFileInfo::exists(path))
        return path;
    const QString folder = AppDataFolder();
    if (folder.isEmpty())
        return {};
    const QString file = folder + QStringLiteral("/app_icon.png");
    if (QFileInfo::exists(file) || ProgramIcon(256).save(file, "PNG"))
        path = file;
    return path;
}

void pump();

void askCapabilities(QDBusConnection &bus)
{
    auto &s = state();
    s.sending = true;
    const unsigned generation = s.generation;
    CallOnBus(bus, serverCall(QStringLiteral("GetCapabilities")), [generation](const QDBusMessage &reply) {
        auto &s = state();
        if (generation != s.generation)
            return;
        s.markup = !IsFailure(reply) && reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
        s.sending = false;
        pump();
    });
}

// Sends the waiting notifications one at a time, so that a newer one for a thread
// always knows the number of the one it replaces.
void pump()
{
    auto &s = state();
    if (s.sending || s.waiting.isEmpty())
        return;
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        arrived(int(s.waiting.size()));
        s.waiting.clear();
        return;
    }
    listen(bus);
    if (!s.markup) {
        askCapabilities(bus);
        return;
    }
    const Ready next = s.waiting.takeFirst();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(kUrlScheme));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("suppress-sound"), true); // the program plays its own sound
    if (!next.image.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(next.image).toString());
    QDBusMessage message = serverCall(QStringLiteral("Notify"));
    message << ShellTextsFor(ShellLanguageOf(QLocale())).displayName << uint(next.tag.isEmpty() ? 0 : s.idOfTag.value(next.tag, 0))
            << programIconFile() << AlertText(next.title, false) << AlertText(next.body, *s.markup)
            << QStringList{QStringLiteral("default"), ShellTextsFor(ShellLanguageOf(QLocale())).open} << hints << int(-1);
    s.sending = true;
    const unsigned generation = s.generation;
    CallOnBus(bus, message, [generation, next](const QDBusMessage &reply) {
        auto &s = state();
        if (generation != s.generation)
            return;
        s.sending = false;
        if (IsFailure(reply)) {
            s.markup.reset(); // ask the next server that comes along anew
        } else if (clearedSince(next)) {
            // Cleared while its number was on its way: it goes as soon as it is known.
            QDBusConnection bus = SessionBus();
            if (bus.isConnected())
                closeOnServer(bus, {reply.arguments().value(0).toUInt()});
        } else {
            const uint id = reply.arguments().value(0).toUInt();
            if (s.keyOfId.size() >= kMostRemembered && !s.keyOfId.contains(id)) {
                s.idOfTag.clear();
                s.keyOfId.clear();
                s.tagOfId.clear();
            }
            s.keyOfId.insert(id, next.key);
            s.tagOfId.insert(id, next.tag);
            if (!next.tag.isEmpty())
                s.idOfTag.insert(next.tag, id);
        }
        arrived();
        pump();
    });
}

QString faceFolder()
{
    auto &s = state();
    if (!s.faceFolder.isEmpty())
        return s.faceFolder;
    const QString data = AppDataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/faces");
}

QNetworkAccessManager *network()
{
    auto &s = state();
    if (!s.network)
        s.network = new QNetworkAccessManager(QCoreApplication::instance());
    return s.network;
}

bool isWebAddress(const QString &icon)
{
    const QUrl url(icon, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A picture of at most kFaceEdge pixels on its longer side, upright; null when the
// bytes are no picture.
QImage decodeFace(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kFaceEdge || size.height() > kFaceEdge))
        reader.setScaledSize(size.scaled(kFaceEdge, kFaceEdge, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > kFaceEdge || image.height() > kFaceEdge))
        image = image.scaled(kFaceEdge, kFaceEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage initialsFace(const QString &faceName)
{
    if (faceName.isEmpty())
        return {};
    const InitialsPicture picture = DrawInitialsAvatar(faceName, kInitialsSize);
    if (picture.isEmpty())
        return {};
    // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
    return QImage(reinterpret_cast<const uchar *>(picture.pixels.constData()), picture.width, picture.height,
                  picture.width * 4, QImage::Format_ARGB32)
        .copy();
}

void storeFace(const QString &path, const QImage &image, const std::function<void(const QString &)> &done)
{
    if (image.isNull()) {
        done({});
        return;
    }
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
    done(saved ? path : QString());
}

// Fetches the picture: a 2xx answer of 1 byte to 8 MiB within the time limit, or
// nothing.
void download(const QString &icon, std::function<void(const QByteArray &)> done)
{
    QNetworkRequest request{QUrl(icon)};
    request.setTransferTimeout(kFaceTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zindle"));
    QNetworkReply *reply = network()->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        body->append(reply->readAll());
        if (body->size() > kMostFaceBytes) {
            *tooLarge = true;
            body->clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        if (!*tooLarge)
            body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool good = !*tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299 &&
                          !body->isEmpty() && body->size() <= kMostFaceBytes;
        done(good ? *body : QByteArray());
    });
}

} // namespace

QString AlertText(const QString &text, bool markup)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 32 && u != u'\t' && u != u'\n')
            continue;
        if (markup && u == u'&')
            out += QLatin1String("&amp;");
        else if (markup && u == u'<')
            out += QLatin1String("&lt;");
        else if (markup && u == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString AlertTag(const QString &text)
{
    quint64 hash = 0xCBF29CE484222325ULL;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 0x100000001B3ULL;
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

void FaceImage(const QString &icon, const QString &faceName, std::function<void(const QString &)> done)
{
    const QString folder = faceFolder();
    if (folder.isEmpty()) {
        done({});
        return;
    }
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + AlertTag(icon + QLatin1Char('|') + faceName) + QStringLiteral(".png");
    const QFileInfo cached(path);
    if (cached.isFile()) {
        const int64_t age = nowMs() - cached.lastModified().toMSecsSinceEpoch();
        if (age >= 0 && age < kFaceFreshMs) { // a time in the future counts as stale
            done(path);
            return;
        }
    }
    // A picture address is fetched only over the web, never read as a local file.
    if (!isWebAddress(icon)) {
        storeFace(path, initialsFace(faceName), done);
        return;
    }
    download(icon, [path, faceName, done = std::move(done)](const QByteArray &bytes) {
        QImage image = bytes.isEmpty() ? QImage() : decodeFace(bytes);
        if (image.isNull())
            image = initialsFace(faceName);
        storeFace(path, image, done);
    });
}

void RegisterAlertActivation(std::function<void(const QString &)> open) { state().open = std::move(open); }

void Notify(const Alert &alert)
{
    if (alert.sound != QLatin1String("none"))
        PlaySound(alert.sound);
    auto &s = state();
    Ready ready;
    ready.order = ++s.lastOrder;
    ++s.onTheirWay;
    ready.tag = alert.thread.isEmpty() ? QString() : AlertTag(alert.thread);
    ready.key = alert.thread;
    ready.title = alert.title.isEmpty() ? QStringLiteral("Zindle") : alert.title;
    ready.body = alert.body;
    const unsigned generation = s.generation;
    auto send = [generation, ready](const QString &image) mutable {
        auto &s = state();
        if (generation != s.generation)
            return;
        if (clearedSince(ready)) {
            arrived(); // cleared while its picture was being made
            return;
        }
        ready.image = image;
        s.waiting << ready;
        pump();
    };
    if (alert.icon.isEmpty() && alert.faceName.isEmpty())
        send({});
    else
        FaceImage(alert.icon, alert.faceName, std::move(send));
}

void ClearAlerts(const QString &thread)
{
    auto &s = state();
    QList<uint> ids;
    const QString tag = thread.isEmpty() ? QString() : AlertTag(thread);
    if (thread.isEmpty()) {
        ids = s.keyOfId.keys();
        s.idOfTag.clear();
        s.keyOfId.clear();
        s.tagOfId.clear();
    } else if (s.idOfTag.contains(tag)) {
        const uint id = s.idOfTag.value(tag);
        ids << id;
        forget(id);
    }
    if (s.onTheirWay > 0) {
        // Everything asked for so far counts as cleared, wherever it is on its way.
        if (thread.isEmpty()) {
            s.clearedAllBelow = s.lastOrder + 1;
            s.clearedBelowOfTag.clear();
        } else {
            s.clearedBelowOfTag.insert(tag, s.lastOrder + 1);
        }
        const qsizetype before = s.waiting.size();
        s.waiting.removeIf(clearedSince);
        arrived(int(before - s.waiting.size()));
    }
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return;
    closeOnServer(bus, ids);
}

QString NotifyState()
{
    return ServiceAvailable(kService) ? QStringLiteral("granted") : QStringLiteral("unsupported");
}

void ResetAlertsForTests()
{
    auto &s = state();
    const unsigned generation = s.generation + 1;
    s.idOfTag.clear();
    s.keyOfId.clear();
    s.tagOfId.clear();
    s.markup.reset();
    s.waiting.clear();
    s.sending = false;
    s.onTheirWay = 0;
    s.clearedAllBelow = 0;
    s.clearedBelowOfTag.clear();
    s.listenedBus.clear();
    delete s.listener;
    s.listener = nullptr;
    s.generation = generation;
}

void SetFaceFolderForTests(const QString &folder) { state().faceFolder = folder; }

} // namespace mv::platform

#include "notifications.moc"
