// Settings store: how long a multi-megabyte value (the thread store is saved after
// every change) and many small keys take to write and read back.

#include "core/json.h"
#include "core/local_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mv;

namespace {
// Collects the timings of one operation in milliseconds. With no samples, both figures read 0
// instead of indexing an empty vector.
struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Sorts the samples in place, so the order in which they were measured is gone afterwards. For
    // an even count it takes the upper of the two middle values: with 20 samples, ms[10], the 11th
    // smallest.
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double elapsedMs(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// A thread store of about the given size: many threads, each with a few messages.
json::object threadStore(qsizetype bytes)
{
    // Each thread is serialised once just to measure it. The sum leaves out the keys and the
    // separators between threads, and the loop stops only after the thread that reaches the
    // target, so the finished store is somewhat larger than asked for.
    json::object store;
    int thread = 0;
    qsizetype size = 0;
    while (size < bytes) {
        json::object t;
        t["name"] = "测试群组 " + std::to_string(thread);
        t["readSeq"] = thread * 7;
        json::array messages;
        for (int m = 0; m < 20; ++m) {
            json::object msg;
            // With 20 messages a thread, the factor of 100 keeps the ids distinct: thread 3,
            // message 5 gives 305, and thread 4 starts at 400.
            msg["clientMsgID"] = "m1700000000000000-" + std::to_string(thread * 100 + m);
            msg["sendID"] = "u" + std::to_string(thread);
            msg["text"] = "你好，这是一条用来测量保存速度的消息 Hello, this is message " + std::to_string(m);
            msg["sendTime"] = int64_t(1'700'000'000'000) + m;
            messages.emplace_back(std::move(msg));
        }
        t["messages"] = std::move(messages);
        // Must come before the move below, which empties t.
        size += qsizetype(toJsonBytes(t).size());
        store["u:" + std::to_string(thread++)] = std::move(t);
    }
    return store;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));

    // For scale: what this machine takes to write 5 MiB into a new file and read it back.
    {
        const QByteArray bytes(5 * 1024 * 1024, 'x');
        Figures fileWrite, fileRead;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            QFile f(dir.filePath(QStringLiteral("plain-%1.bin").arg(i)));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
            // Closing belongs to the timed write, since QFile may still hold buffered data until
            // then. Nothing forces the bytes onto the disk, so this measures handing them to the
            // system.
            f.close();
            fileWrite.add(elapsedMs(t));
            t.restart();
            if (!f.open(QIODevice::ReadOnly) || f.readAll().size() != bytes.size())
                return 1;
            fileRead.add(elapsedMs(t));
            f.remove();
        }
        std::printf("reference: 5 MiB into a new plain file   write: median %.2f ms   read: median %.2f ms\n",
                    fileWrite.median(), fileRead.median());
    }

    // A 5 MiB text value, different at every write (an unchanged value costs nothing),
    // written back to back and with a pause as between two user actions.
    for (const int pauseMs : {0, 100}) {
        Figures writeBig, readBig;
        for (int i = 0; i < 20; ++i) {
            // Both length and letter change with i: round 0 is 5,242,880 times 'a', round 19 is
            // 703 characters longer and made of 't'.
            const QString big = QString(5 * 1024 * 1024 + i * 37, QChar(u'a' + i % 26));
            QElapsedTimer t;
            t.start();
            LocalStore::setString(QStringLiteral("zindle.bench.big"), big);
            writeBig.add(elapsedMs(t));
            t.restart();
            const auto back = LocalStore::getString(QStringLiteral("zindle.bench.big"));
            readBig.add(elapsedMs(t));
            // Neighbouring rounds differ in length, so comparing sizes also catches a value left
            // over from the round before. The check runs after the read time has been taken.
            if (!back || back->size() != big.size()) {
                std::fprintf(stderr, "5 MiB value did not read back\n");
                return 1;
            }
            // The pause falls outside both timed spans. It blocks the thread, so no Qt events are
            // handled meanwhile.
            QThread::msleep(pauseMs);
        }
        std::printf("5 MiB string, %3d ms apart   write: median %.2f ms, max %.2f ms   read: median %.2f ms, "
                    "max %.2f ms\n",
                    pauseMs, writeBig.median(), writeBig.max(), readBig.median(), readBig.max());
    }

    // A thread store of about 5 MiB, as the home controller saves it after each change.
    json::object threads = threadStore(5 * 1024 * 1024);
    // Taken before the loop adds its 20 messages, so the printed size is that of the store at the
    // start.
    const qsizetype threadBytes = toJsonBytes(threads).size();
    Figures serialize, saveThreads, readThreads;
    for (int i = 0; i < 20; ++i) {
        // A new message near the front, as after one incoming message: the text shifts.
        threads["u:0"].as_object()["messages"].as_array().emplace_back(
            json::object{{"clientMsgID", "m-new-" + std::to_string(i)}, {"text", "新消息"}});
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = toJsonBytes(threads);
        // Serialising is timed by itself first. The save below serialises again, so the difference
        // between the two figures is roughly the conversion to QString plus the store's own write.
        serialize.add(elapsedMs(t));
        t.restart();
        LocalStore::setString(QStringLiteral("zindle.box.u1"), QString::fromUtf8(toJsonBytes(threads)));
        saveThreads.add(elapsedMs(t));
        t.restart();
        const json::object back =
            parseJsonObject(LocalStore::getString(QStringLiteral("zindle.box.u1")).value_or(QString()).toUtf8())
                .value_or(json::object());
        readThreads.add(elapsedMs(t));
        // A missing or unparsable value has become an empty object by now, so it fails here too.
        // New messages go into an existing thread, which leaves the number of threads unchanged.
        if (back.size() != threads.size()) {
            std::fprintf(stderr, "thread store did not read back\n");
            return 1;
        }
        QThread::msleep(100);
    }
    std::printf("thread store (%.1f MiB JSON, %zu threads, 100 ms apart)   serialise alone: median %.2f ms   "
                "save (serialise + write): median %.2f ms, max %.2f ms   read+parse: median %.2f ms, max %.2f ms\n",
                double(threadBytes) / (1024 * 1024), threads.size(), serialize.median(), saveThreads.median(),
                saveThreads.max(), readThreads.median(), readThreads.max());

    // 1,000 small keys.
    QElapsedTimer t;
    // One timer serves all four steps and is restarted before each. The write and read times
    // include building the key strings.
    t.start();
    for (int i = 0; i < 1000; ++i)
        LocalStore::setString(QStringLiteral("zindle.bench.small.%1").arg(i), QStringLiteral("value %1").arg(i));
    const double writeSmall = elapsedMs(t);
    t.restart();
    int found = 0;
    for (int i = 0; i < 1000; ++i)
        found += LocalStore::getString(QStringLiteral("zindle.bench.small.%1").arg(i)).has_value();
    const double readSmall = elapsedMs(t);
    t.restart();
    // The list also holds the two large values saved earlier, so it counts more than the 1,000
    // small keys.
    const int keyCount = int(LocalStore::allKeys().size());
    const double listKeys = elapsedMs(t);
    t.restart();
    // The trailing dot limits the removal to the numbered keys; "zindle.bench.big" does not match.
    LocalStore::removeWithPrefixes({QStringLiteral("zindle.bench.small.")});
    const double removeSmall = elapsedMs(t);
    // The same number is printed twice on purpose: over 1,000 keys, a total in milliseconds equals
    // microseconds per key, so 12 ms in all is 12 us each.
    std::printf("1,000 small keys   write: %.2f ms (%.1f us each)   read: %.2f ms (%.1f us each, %d found)\n",
                writeSmall, writeSmall, readSmall, readSmall, found);
    std::printf("list %d keys: %.2f ms   remove 1,000 by prefix: %.2f ms\n", keyCount, listKeys, removeSmall);
    // Closed while the temporary directory still exists; its destructor deletes the database file
    // when main returns.
    LocalStore::close();
    return 0;
}
