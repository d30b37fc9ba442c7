// A part of a page that builds its controls again keeps the keys on the control the user
// used: found again by kind and name, else by place; the page does not scroll away to
// wherever the keys would fall while the old controls go.

#include "test_main.h"

#include "ui/toolkit/focus_mark.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;

namespace {

// A scrolled page: a part of buttons at the top, a tall gap, and a button at the end.
struct ScrolledPage {
    QScrollArea scroll;
    QWidget *body = new QWidget;
    QWidget *area = new QWidget;
    QVBoxLayout *rows = new QVBoxLayout(area);
    QPushButton *end = new QPushButton(QStringLiteral("end"));

    ScrolledPage()
    {
        auto *column = new QVBoxLayout(body);
        column->addWidget(area);
        column->addSpacing(2000);
        column->addWidget(end);
        scroll.setWidget(body);
        scroll.setWidgetResizable(true);
        scroll.resize(300, 400);
    }
    // Makes the part's buttons anew, as a page does after an action.
    void fill(const QStringList &names)
    {
        while (QLayoutItem *item = rows->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        for (const QString &name : names) {
            auto *b = new QPushButton(name);
            b->setAccessibleName(name);
            rows->addWidget(b);
        }
    }
    QPushButton *button(int at) const { return qobject_cast<QPushButton *>(rows->itemAt(at)->widget()); }
};

} // namespace

class TestFocusMark : public QObject {
    Q_OBJECT
private slots:
    void keysComeBack_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("expected"); // the new button that takes the keys
        // The user was on "mute" (the second button).
        QTest::newRow("same name") << QStringList{"pin", "mute", "leave"} << 1;
        QTest::newRow("same name, moved") << QStringList{"mute", "pin", "leave"} << 0;
        QTest::newRow("renamed: same place") << QStringList{"pin", "unmute", "leave"} << 1;
    }
    void keysComeBack()
    {
        QFETCH(QStringList, after);
        QFETCH(int, expected);
        ScrolledPage page;
        page.fill({"pin", "mute", "leave"});
        page.scroll.show();
        QVERIFY(QTest::qWaitForWindowActive(&page.scroll));
        page.button(1)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), page.button(1));
        const int scrolled = page.scroll.verticalScrollBar()->value();

        FocusMark mark;
        mark.note(page.area);
        page.fill(after);
        mark.restore(page.area);
        QTRY_COMPARE(QApplication::focusWidget(), page.button(expected));
        // The keys never fell on the button at the end, so the page did not run there.
        QCOMPARE(page.scroll.verticalScrollBar()->value(), scrolled);
    }
};

ZINDLE_TEST(TestFocusMark)
#include "tst_focus_mark.moc"
