// The threads that decode network pictures: how many there are, that they run below the
// UI thread's priority, the order of the decodes waiting (in view first, then the newest,
// then those whose views are gone), that a decode whose views are gone waits while any
// thread is busy, how many of those are kept, and that a decode starved of the processor
// is run again on a backup thread, and that a decode under way when the threads go stops
// reading. A fake decode holds a thread on a latch while the
// others queue up behind it; the time is a virtual clock, so a held decode counts as
// starved only when a test moves the clock on.

#include "test_main.h"

#include "core/clock.h"
#include "core/disk_images.h"
#include "core/disk_images_decodes.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTest>

#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace mv;

namespace {

// The names of the decodes in the order they ran, written from the decoding thread.
struct RunLog {
    QMutex mutex;
    QStringList names;
    void add(const QString &name)
    {
        QMutexLocker lock(&mutex);
        names.append(name);
    }
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return names;
    }
};

} // namespace

class TestPictureDecodes : public QObject {
    Q_OBJECT
    VirtualClock m_clock;

private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup() { Clock::install(nullptr); }

    void threadsFollowTheCores_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("threads");
        QTest::newRow("unknown") << 0 << 1;
        QTest::newRow("one core") << 1 << 1;
        QTest::newRow("four cores") << 4 << 1;
        QTest::newRow("eight cores") << 8 << 2;
        QTest::newRow("many cores") << 64 << 2;
    }
    void threadsFollowTheCores()
    {
        QFETCH(int, cores);
        QFETCH(int, threads);
        QCOMPARE(PictureDecodes::threadsFor(cores), threads);
        QVERIFY(PictureDecodes().threads() <= 2);
    }

    void waitingDecodesRunInViewFirstThenNewestThenGone_data()
    {
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QStringList>("inView");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<int>("goneKept");
        QTest::addColumn<QStringList>("ran");

        const QStringList abcd{"a", "b", "c", "d"};
        const QStringList none;
        QTest::newRow("newest first") << abcd << none << none << 500 << QStringList{"d", "c", "b", "a"};
        QTest::newRow("one in view") << abcd << QStringList{"b"} << none << 500 << QStringList{"b", "d", "c", "a"};
        QTest::newRow("newest in view first")
            << abcd << QStringList{"a", "c"} << none << 500 << QStringList{"c", "a", "d", "b"};
        QTest::newRow("gone runs last") << abcd << none << QStringList{"c"} << 500 << QStringList{"d", "b", "a", "c"};
        QTest::newRow("gone while in view")
            << abcd << QStringList{"b"} << QStringList{"b"} << 500 << QStringList{"d", "c", "a", "b"};
        QTest::newRow("gone ones newest first")
            << abcd << none << QStringList{"a", "b", "c"} << 500 << QStringList{"d", "c", "b", "a"};
        QTest::newRow("all gone") << QStringList{"a", "b"} << none << QStringList{"a", "b"} << 500
                                  << QStringList{"b", "a"};
        QTest::newRow("the oldest gone beyond the bound never runs")
            << abcd << none << QStringList{"a", "c"} << 1 << QStringList{"d", "b", "c"};
        QTest::newRow("none gone kept") << abcd << QStringList{"a"} << QStringList{"a", "b"} << 0
                                        << QStringList{"d", "c"};
        QTest::newRow("the bound leaves wanted ones alone") << abcd << none << none << 0
                                                            << QStringList{"d", "c", "b", "a"};
    }
    void waitingDecodesRunInViewFirstThenNewestThenGone()
    {
        QFETCH(QStringList, queued);
        QFETCH(QStringList, inView);
        QFETCH(QStringList, gone);
        QFETCH(int, goneKept);
        QFETCH(QStringList, ran);

        PictureDecodes decodes(1);
        decodes.setUnwantedLimit(goneKept);
        RunLog log;
        QSemaphore latch;
        QSemaphore holding;
        // A failing check still frees the held threads, so the decodes can end.
        const auto unblock = qScopeGuard([&latch] { latch.release(64); });
        QFuture<std::optional<QImage>> busy = decodes.run([&] {
            holding.release();
            latch.acquire();
            return QImage(1, 1, QImage::Format_RGB32);
        });
        holding.acquire(); // the one thread is taken: the rest wait in line

        QSet<QString> shown(inView.cbegin(), inView.cend());
        std::map<QString, std::unique_ptr<QObject>> views;
        QHash<QString, QFuture<std::optional<QImage>>> futures;
        for (const QString &name : queued) {
            views[name] = std::make_unique<QObject>();
            QPointer<QObject> view(views[name].get());
            futures.insert(name, decodes.run(
                                     [&log, name] {
                                         log.add(name);
                                         return QImage(2, 2, QImage::Format_RGB32);
                                     },
                                     [view] { return !view.isNull(); }, [&shown, name] { return shown.contains(name); }));
        }
        QCOMPARE(decodes.waiting(), queued.size());
        for (const QString &name : gone)
            views.erase(name);

        latch.release();
        QTRY_VERIFY(std::all_of(futures.cbegin(), futures.cend(), [](const auto &f) { return f.isFinished(); }));
        QVERIFY(busy.isFinished());
        QCOMPARE(log.taken(), ran);
        for (const QString &name : queued) {
            const std::optional<QImage> result = futures.value(name).result();
            QCOMPARE(result.has_value(), ran.contains(name));
            if (result)
                QCOMPARE(result->size(), QSize(2, 2));
        }
        QCOMPARE(decodes.waiting(), 0);
    }

    // With two threads, one held busy: a decode whose view is gone waits even though the
    // other thread is free, a wanted one takes that thread at once, and the gone one runs
    // only once the busy thread is let go.
    void aGoneDecodeWaitsWhileAnotherThreadIsBusy()
    {
        PictureDecodes decodes(2);
        RunLog log;
        QSemaphore latch;
        QSemaphore holding;
        // A failing check still frees the held threads, so the decodes can end.
        const auto unblock = qScopeGuard([&latch] { latch.release(64); });
        QFuture<std::optional<QImage>> busy = decodes.run([&] {
            holding.release();
            latch.acquire();
            log.add(QStringLiteral("busy"));
            return QImage(1, 1, QImage::Format_RGB32);
        });
        holding.acquire();
        const auto decode = [&log](const QString &name) {
            return [&log, name] {
                log.add(name);
                return QImage(2, 2, QImage::Format_RGB32);
            };
        };
        QFuture<std::optional<QImage>> passed = decodes.run(decode(QStringLiteral("passed")), [] { return false; });
        QCOMPARE(decodes.waiting(), 1);
        QFuture<std::optional<QImage>> wanted = decodes.run(decode(QStringLiteral("wanted")), [] { return true; });
        QCOMPARE(decodes.waiting(), 1); // the wanted one took the free thread
        QTRY_VERIFY(wanted.isFinished());
        QTRY_COMPARE(decodes.running(), 1); // its thread is free again
        QCOMPARE(decodes.waiting(), 1);
        QCOMPARE(log.taken(), QStringList{QStringLiteral("wanted")});

        latch.release();
        QTRY_VERIFY(passed.isFinished());
        QVERIFY(passed.result().has_value());
        QCOMPARE(log.taken(), (QStringList{QStringLiteral("wanted"), QStringLiteral("busy"), QStringLiteral("passed")}));
        QTRY_COMPARE(decodes.running(), 0);
        QVERIFY(busy.isFinished());
    }

    void decodesStillWaitingEndWithNothingWhenTheThreadsGo()
    {
        RunLog log;
        QSemaphore latch;
        QSemaphore holding;
        // A failing check still frees the held threads, so the decodes can end.
        const auto unblock = qScopeGuard([&latch] { latch.release(64); });
        QFuture<std::optional<QImage>> busy, waiting;
        {
            PictureDecodes decodes(1);
            busy = decodes.run([&] {
                holding.release();
                latch.acquire();
                return QImage(1, 1, QImage::Format_RGB32);
            });
            holding.acquire();
            waiting = decodes.run([&log] {
                log.add(QStringLiteral("late"));
                return QImage(1, 1, QImage::Format_RGB32);
            });
            latch.release();
        } // the decode under way finishes; the one waiting never starts
        QVERIFY(busy.isFinished() && busy.result().has_value());
        QVERIFY(waiting.isFinished());
        QVERIFY(!waiting.result().has_value());
        QVERIFY(log.taken().isEmpty());
    }

    // Closing does not wait for a decode under way to run its course (a thread the machine
    // gives little time could hold the program's exit for seconds): the decode learns of
    // it, and a picture decoded from then on reads nothing and comes out null. Outside a
    // decode, and before the closing, nothing is closing.
    void aDecodeUnderWayStopsWhenTheThreadsGo()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer out(&png);
        QVERIFY(out.open(QIODevice::WriteOnly) && picture.save(&out, "PNG"));
        QVERIFY(!decodesClosing());
        QSemaphore holding;
        std::atomic<bool> closingAtStart{true}, sawClosing{false};
        QImage before, after;
        QFuture<std::optional<QImage>> underWay;
        {
            PictureDecodes decodes(1);
            underWay = decodes.run([&] {
                closingAtStart = decodesClosing();
                before = decodePicture(png, 0);
                holding.release();
                // Bounded only so that a closing never told fails the test instead of
                // hanging it.
                const QDeadlineTimer bound(120'000);
                while (!decodesClosing() && !bound.hasExpired())
                    QThread::yieldCurrentThread();
                sawClosing = decodesClosing();
                after = decodePicture(png, 0);
                return QImage(1, 1, QImage::Format_RGB32);
            });
            holding.acquire();
        } // closes while the decode waits for it
        QVERIFY(!closingAtStart);
        QCOMPARE(before.size(), QSize(64, 48));
        QVERIFY(sawClosing);
        QVERIFY(after.isNull());
        QVERIFY(underWay.isFinished());
        QVERIFY(!decodesClosing());
    }

#ifdef Q_OS_LINUX
    // A decode that has had little of the processor since it started (held here on a
    // latch, as a thread of the idle class is on a machine whose cores are all busy) is run
    // again on a backup thread: the backup's picture answers, the decodes that come while
    // the starved run holds its thread go to the backup threads too, and the starved
    // run's late picture is dropped. A decode that works on a core all along is left to
    // finish, however long it takes.
    void aStarvedDecodeIsRunAgainOnABackupThread_data()
    {
        QTest::addColumn<bool>("working");
        QTest::newRow("starved") << false;
        QTest::newRow("working") << true;
    }
    void aStarvedDecodeIsRunAgainOnABackupThread()
    {
        QFETCH(bool, working);
        PictureDecodes decodes(1);
        QSemaphore latch;
        QSemaphore holding;
        const auto unblock = qScopeGuard([&latch] { latch.release(64); });
        std::atomic<int> runs{0};
        QFuture<std::optional<QImage>> held = decodes.run([&] {
            if (runs++ > 0)
                return QImage(2, 2, QImage::Format_RGB32); // the backup run
            if (working) {
                // On a core the whole time: spins until it has had more than half the
                // time the clock is moved on below (the least a working decode has).
                timespec t{};
                do {
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                } while (int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000 < kDecodeRescueMs * 3 / 5);
                holding.release();
            } else {
                holding.release();
            }
            latch.acquire();
            return QImage(1, 1, QImage::Format_RGB32);
        });
        holding.acquire();
        m_clock.advance(kDecodeRescueMs); // the first look that finds it due
        if (working) {
            QCOMPARE(decodes.rescued(), 0);
            QVERIFY(!held.isFinished());
            latch.release();
            QTRY_VERIFY(held.isFinished());
            QCOMPARE(held.result()->size(), QSize(1, 1));
            QCOMPARE(runs.load(), 1);
            QTRY_COMPARE(decodes.running(), 0);
            return;
        }
        QCOMPARE(decodes.rescued(), 1);
        QTRY_VERIFY(held.isFinished());
        QCOMPARE(held.result()->size(), QSize(2, 2));
        QTRY_COMPARE(decodes.running(), 0);
        // The idle thread is still held: a new decode goes to the backup thread.
        QFuture<std::optional<QImage>> next = decodes.run([] { return QImage(3, 3, QImage::Format_RGB32); });
        QTRY_VERIFY(next.isFinished());
        QCOMPARE(next.result()->size(), QSize(3, 3));
        // Past the backup time, and the idle thread still held: still the backup's.
        m_clock.advance(kDecodeBackupMs);
        QFuture<std::optional<QImage>> stillHeld = decodes.run([] { return QImage(5, 5, QImage::Format_RGB32); });
        QTRY_VERIFY(stillHeld.isFinished());
        QCOMPARE(stillHeld.result()->size(), QSize(5, 5));
        // The starved run ends late; what it made is dropped.
        latch.release();
        QTRY_COMPARE(runs.load(), 2);
        QTRY_COMPARE(decodes.running(), 0);
        QCOMPARE(held.result()->size(), QSize(2, 2));
        // Once the backup time is over, decodes go to the idle threads again.
        m_clock.advance(kDecodeBackupMs);
        QFuture<std::optional<QImage>> later = decodes.run([] { return QImage(4, 4, QImage::Format_RGB32); });
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(decodes.rescued(), 1);
    }

    void decodingThreadsRunBelowTheUiThread()
    {
        PictureDecodes decodes(1);
        const int own = getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        std::atomic<int> theirs{-100};
        QFuture<std::optional<QImage>> done = decodes.run([&theirs] {
            theirs = getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            return QImage();
        });
        QTRY_VERIFY(done.isFinished());
        QVERIFY2(theirs >= std::max(own, 10), qPrintable(QStringLiteral("nice %1 beside %2").arg(theirs).arg(own)));
    }

    // A thread that already runs with a high nice (the program started under "nice") is
    // lowered further, never raised back to the usual decoding nice.
    void aDecodingThreadIsLoweredFromWhereItStands()
    {
        std::atomic<int> before{-100}, after{-100};
        std::thread worker([&] {
            const id_t tid = id_t(::syscall(SYS_gettid));
            (void)setpriority(PRIO_PROCESS, tid, 15);
            before = getpriority(PRIO_PROCESS, tid);
            lowerDecodingThread();
            after = getpriority(PRIO_PROCESS, tid);
        });
        worker.join();
        QVERIFY2(before >= 15, qPrintable(QString::number(before)));
        QVERIFY2(after > before || after == 19,
                 qPrintable(QStringLiteral("nice %1 after %2").arg(int(after)).arg(int(before))));
    }
#endif
};

ZINDLE_TEST(TestPictureDecodes)
#include "tst_disk_images_decodes.moc"
