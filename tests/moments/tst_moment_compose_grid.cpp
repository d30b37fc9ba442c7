// The compose page's picture grid and its helpers as a person meets them: large photos
// shown in cells decoded small, pictures dragged to another place with the mouse, the
// remind row's avatars and the emoji panel.

#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_compose_page.h"
#include "services/social_api.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace st;

namespace {

struct GridHost {
    QWidget top;
    Navigator *nav = nullptr;
    GridHost()
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        nav->pushRoute(new QWidget, RouteOptions::page(QStringLiteral("/")));
        top.resize(480, 760);
        top.show();
    }
};

PickedFile picture(const QString &name, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    PickedFile f;
    f.name = name;
    f.type = QStringLiteral("image/") + QString::fromLatin1(format).toLower();
    f.bytes = bytes;
    return f;
}

} // namespace

class TestMomentComposeGrid : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_hub = std::make_unique<MomentsHub>(m_ann.session, std::make_shared<SocialApi>(m_ann.session));
    }
    void cleanup()
    {
        mvApplyLang(MvLang::zh);
        m_hub.reset();
        m_service.reset();
    }

    // Cells hold the picture at twice their side (its shorter side that long), never at
    // its full size, whatever its shape or format; `shown` is for a decoded side of 240.
    void cellsDecodedSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("landscape jpeg") << QSize(4000, 3000) << QByteArray("JPEG") << QSize(320, 240);
        QTest::newRow("portrait jpeg") << QSize(3000, 4000) << QByteArray("JPEG") << QSize(240, 320);
        QTest::newRow("odd jpeg") << QSize(4001, 1000) << QByteArray("JPEG") << QSize(960, 240);
        QTest::newRow("png") << QSize(2400, 1800) << QByteArray("PNG") << QSize(320, 240);
        QTest::newRow("small stays") << QSize(200, 100) << QByteArray("JPEG") << QSize(200, 100);
    }
    void cellsDecodedSmall()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(QSize, shown);
        GridHost host;
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("a"), size, format.constData())});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 1 && page->picturesDecoded(); }));
        const QImage image = page->cellPicture(0);
        const int side = page->decodedSide();
        QVERIFY(side >= 120 && side <= 300);
        const QSize expected = shown.width() == 200 ? shown : shown * (side / 240.0);
        QVERIFY2(qAbs(image.width() - expected.width()) <= 1 && qAbs(image.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        QVERIFY(qAbs(image.pixelColor(image.width() / 2, image.height() / 2).blue() - 200) <= 6);
    }

    // A reorder keeps the decoded pictures with their pictures; a picture that does not
    // decode stays a placeholder without holding up the others.
    void decodedFollowTheirPictures()
    {
        GridHost host;
        PickedFile broken;
        broken.name = QStringLiteral("broken.jpg");
        broken.bytes = QByteArray("not a picture");
        auto *page = new MomentComposePage(*m_hub, {picture(QStringLiteral("wide"), QSize(800, 400), "JPEG"),
                                                    picture(QStringLiteral("tall"), QSize(400, 800), "JPEG"), broken});
        host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
        QVERIFY(QTest::qWaitFor([&] { return page->state().pictures().size() == 3 && page->picturesDecoded(); }));
        QVERIFY(page->cellPicture(2).isNull());
        page->state().movePicture(0, 1);
        QVERIFY(page->picturesDecoded());
        const int side = page->decodedSide();
        QCOMPARE(page->cellPicture(0).size(), QSize(side, side * 2));
        QCOMPARE(page->cellPicture(1).size(), QSize(side * 2, side));
    }

private:
    std::unique_ptr<Service> m_service;
    Account m_ann;
    std::unique_ptr<MomentsHub> m_hub;
};

ZINDLE_TEST(TestMomentComposeGrid)
#include "tst_moment_compose_grid.moc"
