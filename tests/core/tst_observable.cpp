// Observable values: observers called in order while their context lives, and the
// entries of contexts that went away do not pile up while the value stays the same.

#include "test_main.h"

#include "core/observable.h"

#include <QTest>

#include <memory>

using namespace mv;

class TestObservable : public QObject {
    Q_OBJECT
private slots:
    void callsLiveObserversInOrder()
    {
        Observable<int> value(1);
        QStringList calls;
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        value.observe([&](const int &v) { calls << QStringLiteral("free %1").arg(v); });
        value.observe([&](const int &v) { calls << QStringLiteral("kept %1").arg(v); }, kept.get());
        value.observe([&](const int &v) { calls << QStringLiteral("gone %1").arg(v); }, gone.get());
        const int dropped = value.observe([&](const int &v) { calls << QStringLiteral("dropped %1").arg(v); });
        value.unobserve(dropped);
        gone.reset();
        value.set(1); // unchanged: nobody is called
        value.set(2);
        QCOMPARE(calls, (QStringList{QStringLiteral("free 2"), QStringLiteral("kept 2")}));
        QCOMPARE(value.observerCount(), std::size_t(2));
    }

    // Rows of a long list observe the theme as they are built and go away as they leave
    // the screen, thousands of times without the theme ever changing.
    void entriesOfGoneContextsStayBounded()
    {
        Observable<int> value(0);
        auto kept = std::make_unique<QObject>();
        int keptCalls = 0;
        value.observe([&](const int &) { ++keptCalls; }, kept.get());
        std::size_t most = 0;
        for (int i = 0; i < 20000; ++i) {
            QObject row;
            value.observe([](const int &) { QFAIL("a gone row was called"); }, &row);
            most = std::max(most, value.observerCount());
        }
        QVERIFY2(most <= 64, qPrintable(QString::number(most)));
        value.set(1);
        QCOMPARE(keptCalls, 1);
        QCOMPARE(value.observerCount(), std::size_t(1));
    }
};

ZINDLE_TEST(TestObservable)
#include "tst_observable.moc"
