// The picture page of the media viewer: zoom clamps and snapping through the keyboard
// remote, the reset when the page stops being current, and the one direct fetch after
// a picture fails to load (never when the download center has the file).

#include "test_main.h"

#include "media/media_fixture.h"
#include "test_pictures.h"
#include "media/photo_pane.h"
#include "ui/toolkit/net_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTest>

using namespace mv;

// Each test builds a pane whose network loads all fail, so what it shows comes from given bytes,
// from the counted fetch or from the download center.
class TestViewerPhotoPane : public QObject {
    Q_OBJECT

    int m_fetches = 0;
    // What the direct fetch answers; empty means that it brings nothing. It is read when the fetch
    // runs, not when the pane is built.
    std::optional<QByteArray> m_fetchAnswer;

    // Builds a pane of 400 x 300 without bytes, so it has to load by address. The counting fetch
    // is set before control returns to the event loop, and therefore before the queued failure
    // from init() can arrive.
    std::unique_ptr<PhotoPane> pane(const QString &url, DownloadCenter *downloads = nullptr)
    {
        auto p = std::make_unique<PhotoPane>(url, QByteArray(), std::nullopt, downloads);
        p->setFetch([this](QString) -> QCoro::Task<std::optional<QByteArray>> {
            ++m_fetches;
            co_return m_fetchAnswer;
        });
        p->resize(400, 300);
        return p;
    }

private slots:
    void init()
    {
        m_fetches = 0;
        m_fetchAnswer.reset();
        // Every network picture fails.
        setNetImageLoader([](const QString &, int, QObject *context, std::function<void(const QImage &)> done) {
            // The failure is queued and not reported from inside the call, as with a real load. Qt
            // drops the queued call if the context object is destroyed first.
            QMetaObject::invokeMethod(context, [done] { done(QImage()); }, Qt::QueuedConnection);
        });
    }
    // The loader is shared by the whole process, so the failing one is taken out after each test.
    void cleanup() { setNetImageLoader({}); }

    void zoomThroughTheRemote_data()
    {
        QTest::addColumn<QList<double>>("factors");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("zoomed");
        // Seven steps give 1.25^7, about 4.77; the eighth would give about 5.96 and is held at 5.
        QTest::newRow("in by steps stops at 5") << QList<double>{1.25, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25} << 5.0 << true;
        // 1.25 x 0.8 is back at 1, and the second step out would give 0.8 but is held at 1.
        QTest::newRow("out from 1.25 lands on exactly 1") << QList<double>{1.25, 0.8, 0.8} << 1.0 << false;
        QTest::newRow("reset") << QList<double>{1.25, 1.25, 0.0} << 1.0 << false;
    }
    void zoomThroughTheRemote()
    {
        QFETCH(QList<double>, factors);
        QFETCH(double, scale);
        QFETCH(bool, zoomed);
        auto p = pane(QStringLiteral("https://media.example/a.jpg"));
        ZoomRemote remote;
        QList<bool> told;
        p->setOnZoomed([&](bool z) { told << z; });
        // Becoming the current page is what fills in remote.zoom; it has to happen before the
        // factors are sent.
        p->setActive(true, &remote);
        QVERIFY(bool(remote.zoom));
        for (double f : factors)
            remote.zoom(f);
        QVERIFY(qFuzzyCompare(p->scale(), scale));
        QCOMPARE(p->zoomed(), zoomed);
        // At normal size the transform must be exactly the identity, not merely close to it.
        if (!zoomed)
            QVERIFY(p->transform().isIdentity());
        // Told only on changes.
        for (int i = 1; i < told.size(); ++i)
            QVERIFY(told[i] != told[i - 1]);
    }

    void leavingThePageResetsTheZoom()
    {
        auto p = pane(QStringLiteral("https://media.example/a.jpg"));
        ZoomRemote remote;
        p->setActive(true, &remote);
        // Zooms the pane directly, as the reset must not depend on how the zoom came about.
        p->zoomBy(2);
        QVERIFY(p->zoomed());
        p->setActive(false);
        QVERIFY(!p->zoomed());
        QVERIFY(p->transform().isIdentity());
    }

    void failedPictureIsFetchedOnce_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("fetch brings the bytes") << true;
        QTest::newRow("fetch gives nothing") << false;
    }
    void failedPictureIsFetchedOnce()
    {
        QFETCH(bool, answer);
        if (answer) {
            QImage img(8, 6, QImage::Format_RGB32);
            img.fill(Qt::green);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            img.save(&buffer, "PNG");
            m_fetchAnswer = png;
        }
        auto p = pane(QStringLiteral("https://media.example/broken.jpg"));
        // QTRY_COMPARE runs the event loop while it waits, which lets the queued failure arrive
        // and start the fetch.
        QTRY_COMPARE(m_fetches, 1);
        if (answer) {
            QTRY_VERIFY(p->hasPicture());
        } else {
            QTRY_VERIFY(p->pullFailed());
            QVERIFY(p->failed());
        }
        // Never a second fetch for the same address.
        QCoreApplication::processEvents();
        QCOMPARE(m_fetches, 1);
    }

    // The full picture is read no larger than the page (kept pixel for pixel, never
    // scaled on each frame); a smaller picture keeps its size; zooming in reads a
    // reduced picture again with its own detail.
    void readsToFitThePage_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("read");
        QTest::addColumn<bool>("reduced");
        // 1600 / 400 = 4, so the height becomes 900 / 4 = 225. In the tall row the height is the
        // limit: 1200 / 300 = 4 and 600 / 4 = 150.
        QTest::newRow("wide picture, reduced to the width") << QSize(1600, 900) << QSize(400, 300) << QSize(400, 225) << true;
        QTest::newRow("tall picture, reduced to the height") << QSize(600, 1200) << QSize(400, 300) << QSize(150, 300) << true;
        QTest::newRow("smaller than the page: as stored") << QSize(200, 100) << QSize(400, 300) << QSize(200, 100) << false;
    }
    void readsToFitThePage()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, page);
        QFETCH(QSize, read);
        QFETCH(bool, reduced);
        const QByteArray bytes = zt::pngBytes(picture, Qt::darkYellow);
        // Loading::Later holds the read back until startLoading(), so that the page has its size
        // first; the picture is read to fit that size.
        PhotoPane p(QStringLiteral("https://media.example/big-%1.png").arg(picture.width()), bytes, std::nullopt, nullptr,
                    PhotoPane::Loading::Later);
        p.resize(page);
        p.startLoading();
        QTRY_VERIFY(p.hasPicture());
        // The picture is held in device pixels, so its size is divided by the pixel ratio before
        // it is compared.
        QCOMPARE(p.shownImage().size() / qRound(p.devicePixelRatioF()), read);
        QCOMPARE(p.pictureReduced(), reduced);
        ZoomRemote remote;
        p.setActive(true, &remote);
        remote.zoom(2);
        // A reduced picture is read again and arrives later, so that branch waits. One that was
        // never reduced must have its full size at once.
        QVERIFY(p.zoomed());
        if (reduced)
            QTRY_COMPARE(p.shownImage().size(), picture);
        else
            QCOMPARE(p.shownImage().size(), picture);
    }

    // The center has a finished file for the address, but its content can't be decoded. The pane
    // then has to report failure and leave the fetch alone. Events run once more before the count
    // is checked, so that a queued fetch would show.
    void cachedFileIsNeverFetchedDirectly()
    {
        mt::HandCenter h;
        const QString url = QStringLiteral("https://media.example/c.jpg");
        h.center->start(url, QStringLiteral("c.jpg"), 10, false);
        h.runs->at(0).done(true, h.file(QStringLiteral("c.jpg"), "not a picture"));
        auto p = pane(url, h.center.get());
        QTRY_VERIFY(p->failed());
        QCoreApplication::processEvents();
        QCOMPARE(m_fetches, 0);
    }
};

ZINDLE_TEST(TestViewerPhotoPane)
#include "tst_viewer_photo_pane.moc"
