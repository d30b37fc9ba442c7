// The picture of a file on disk: nothing for an empty path, a missing file or a folder;
// a picture file decodes at the asked width (never wider than it is), a file that is
// no picture gives a null image.

#include "test_main.h"

#include "run_task.h"
#include "test_pictures.h"

#include "bridge/file_image.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestFileImage : public QObject {
    Q_OBJECT

private slots:
    void fileImage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QSize>("size"); // of the decoded picture; empty: null
        QTest::newRow("empty path") << "" << 92 << false << QSize();
        QTest::newRow("missing file") << "missing" << 92 << false << QSize();
        QTest::newRow("a folder") << "folder" << 92 << false << QSize();
        QTest::newRow("picture, narrower") << "picture" << 92 << true << QSize(92, 46);
        QTest::newRow("picture, own size") << "picture" << 0 << true << QSize(400, 200);
        QTest::newRow("picture, not widened") << "picture" << 800 << true << QSize(400, 200);
        QTest::newRow("not a picture") << "text" << 92 << true << QSize();
    }
    void fileImage()
    {
        QFETCH(QString, what);
        QFETCH(int, width);
        QFETCH(bool, source);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        QString path;
        if (what == QLatin1String("missing")) {
            path = dir.filePath(QStringLiteral("gone.png"));
        } else if (what == QLatin1String("folder")) {
            path = dir.filePath(QStringLiteral("sub.png"));
            QVERIFY(QDir().mkpath(path));
        } else if (!what.isEmpty()) {
            path = dir.filePath(QStringLiteral("f.png"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(what == QLatin1String("picture") ? zt::pngBytes(QSize(400, 200), Qt::blue) : QByteArray("hello"));
        }
        const std::optional<FileImage> image = bridgeFileImage(path);
        QCOMPARE(image.has_value(), source);
        if (!image)
            return;
        QCOMPARE(image->path(), path);
        const QImage got = zt::runToEnd(image->load(width));
        QCOMPARE(got.isNull(), size.isEmpty());
        if (!size.isEmpty())
            QCOMPARE(got.size(), size);
    }
};

ZINDLE_TEST(TestFileImage)
#include "tst_file_image.moc"
