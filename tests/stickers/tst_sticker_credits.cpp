// The credits page: the two art sets with their descriptions in both languages, a link
// opened by a click or by Enter with the keyboard, and the page working without the
// local service (it asks nothing).

#include "test_main.h"

#include "core/lang.h"
#include "stickers/sticker_credits_page.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using namespace mv;
using namespace mv::stickers;

class TestStickerCredits : public QObject {
    Q_OBJECT
    QList<QUrl> opened;

public slots:
    // Called by name through QDesktopServices, so it must stay a slot taking one QUrl. It is
    // public because Qt Test runs private slots as test cases.
    void openUrl(const QUrl &url) { opened.append(url); }

private:
    // Builds the page inside a real window with an overlay host and a navigator, without any
    // server. The page pointer is meant for use only while this object lives.
    struct Shown {
        QWidget top;
        StickerCreditsPage *page = nullptr;
        Shown()
        {
            auto *l = new QVBoxLayout(&top);
            l->setContentsMargins(0, 0, 0, 0);
            auto *host = new OverlayHost;
            l->addWidget(host);
            page = new StickerCreditsPage;
            host->navigator()->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/credits")));
            top.resize(420, 760);
            top.show();
        }
        // The order matters to the caller: it looks for a description right after its name and for
        // the closing note at the very end.
        QStringList texts() const
        {
            QStringList out;
            for (const JbText *t : page->findChildren<JbText *>())
                out.append(t->text());
            return out;
        }
    };

private slots:
    void init()
    {
        // One test object serves all rows, so addresses from the previous row have to be dropped.
        opened.clear();
        // Sends https links to openUrl() instead of the system browser, so a test can see what
        // would have been opened.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }
    void cleanup()
    {
        // The handler is process-wide and refers to this object, so it must not stay installed
        // after the case. The language is global too and goes back to Chinese.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        mvApplyLang(MvLang::zh);
    }

    void showsBothArtSetsInTheLanguage_data()
    {
        // The language travels as an int and is cast back in the test, which spares the enum a
        // metatype of its own.
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("fluent");
        QTest::addColumn<QString>("note");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("按 MIT 许可使用") << QStringLiteral("由上传者负责");
        QTest::newRow("en") << int(MvLang::en) << QStringLiteral("used under the MIT License")
                            << QStringLiteral("uploaders' responsibility");
    }
    void showsBothArtSetsInTheLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, fluent);
        QFETCH(QString, note);
        // Set before Shown is built, so that the page creates its texts in this language.
        mvApplyLang(MvLang(lang));
        Shown shown;
        const QStringList texts = shown.texts();
        // Names as they are, in this order; the copyright notice inside the description.
        const qsizetype ms = texts.indexOf(QStringLiteral("Microsoft Fluent Emoji"));
        const qsizetype noto = texts.indexOf(QStringLiteral("Google Noto Emoji Animation"));
        // indexOf gives -1 for a missing name, so this checks that both names are present as well
        // as their order, and makes at(ms + 1) valid.
        QVERIFY(ms >= 0 && noto > ms);
        QVERIFY(texts.at(ms + 1).contains(QStringLiteral("Copyright (c) Microsoft Corporation")));
        QVERIFY2(texts.at(ms + 1).contains(fluent), qPrintable(texts.at(ms + 1)));
        QVERIFY(texts.at(noto + 1).contains(QStringLiteral("CC BY 4.0")));
        QVERIFY2(texts.last().contains(note), qPrintable(texts.last()));
        QCOMPARE(shown.page->accessibleName(), L(QStringLiteral("来源与授权")));
    }

    void linksOpenTheirAddresses_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("first by click") << 0 << false;
        QTest::newRow("second by Enter") << 1 << true;
    }
    void linksOpenTheirAddresses()
    {
        QFETCH(int, index);
        QFETCH(bool, keyboard);
        Shown shown;
        // Focus and mouse events need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&shown.top));
        const QList<MvPressable *> links = shown.page->findChildren<MvPressable *>(QStringLiteral("creditLink"));
        QCOMPARE(links.size(), 2);
        MvPressable *link = links.at(index);
        // The links must come in the order of artCredits(), as the same index is used for both.
        QCOMPARE(link->label(), artCredits().at(index).url);
        // A bit test, because policies such as Qt::StrongFocus contain TabFocus together with
        // other flags.
        QVERIFY(link->focusPolicy() & Qt::TabFocus);
        if (keyboard) {
            link->setFocus(Qt::TabFocusReason);
            QTest::keyClick(link, Qt::Key_Return);
        } else {
            // Clicks near the left edge at mid-height, not in the centre, which is the default.
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(dpi(6), link->height() / 2));
        }
        // Comparing the whole list also proves that one activation opens the address exactly once.
        QCOMPARE(opened, QList<QUrl>{QUrl(artCredits().at(index).url)});
        // The handler from init() catches https only; a link with another scheme would slip past
        // it to the system.
        for (const ArtCredit &c : artCredits())
            QCOMPARE(QUrl(c.url).scheme(), QStringLiteral("https"));
    }

    // Grabs of the page when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        // Skipped before any window is built, so ordinary runs pay nothing for the grabs.
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        Shown shown;
        setThemeOverride(&shown.top, dark);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.top));
        // The row's tag goes into the name, as in credits-light-zh.png, so the rows do not
        // overwrite one another.
        shown.top.grab().save(out + QStringLiteral("/credits-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
    }
};

ZINDLE_TEST(TestStickerCredits)
#include "tst_sticker_credits.moc"
