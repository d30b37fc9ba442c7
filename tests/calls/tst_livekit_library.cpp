// The LiveKit client core's file as fetched: without the napi stub it will not open and
// the reason names a napi_ function; with it, it opens and its C interface is found.

#include "test_main.h"

#include "calls/livekit_library.h"

#include <QFile>
#include <QTest>

using namespace mv;

class TestLiveKitLibrary : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(ZINDLE_LIVEKIT_CORE)))
            QSKIP("the client core was not fetched (scripts/fetch-livekit-ffi.sh)");
    }
    // Runs first: once the stub is open globally, the core opens without asking for it.
    void withoutTheStubItNamesAMissingNapiFunction()
    {
        const QString why = LiveKitLibrary::open(QStringLiteral(ZINDLE_LIVEKIT_CORE), QStringLiteral("-"));
        QVERIFY2(why.contains(QLatin1String("napi_")), qPrintable(why));
        QVERIFY(!LiveKitLibrary::isOpen());
    }
    void withTheStubItOpensWithItsCInterface()
    {
        const QString why = LiveKitLibrary::open(QStringLiteral(ZINDLE_LIVEKIT_CORE), QStringLiteral(ZINDLE_NAPI_STUB));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(LiveKitLibrary::isOpen());
        QVERIFY(LiveKitLibrary::initialize && LiveKitLibrary::request && LiveKitLibrary::dropHandle &&
                LiveKitLibrary::dispose);
        // Opened once: a second open changes nothing.
        QVERIFY(LiveKitLibrary::open().isEmpty());
    }
};

ZINDLE_TEST(TestLiveKitLibrary)
#include "tst_livekit_library.moc"
