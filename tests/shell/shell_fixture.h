#pragma once
// Shared helpers of the shell tests: a clean world for each test (a settings store in a
// temporary folder, an in-memory credential store, the local service on a loopback
// port, the program's channels played by FakeNative, the application's own seams at
// their defaults, source-language texts at scale 1.0 and no motion), a window with its page
// navigator, and the ways a person types and taps.

#include "wait_until.h"

#include "account/app_lock.h"
#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "account/verify_code_row.h"
#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/appearance.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "shell/default_seams.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/text_tools.h"
#include "ui/ui_fixture.h"

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace shelltest {

inline const QString kEmail = QStringLiteral("ann@zindle.test");
inline const QString kPassword = QStringLiteral("secret-1");

// One test's world. Construct in init(), destroy in cleanup().
class World {
public:
    World()
    {
        QVERIFY(m_dir.isValid());
        mv::Clock::install(nullptr);
        mv::LocalStore::openAt(m_dir.filePath(QStringLiteral("settings.sqlite")));
        mv::installSecretStore(&secrets);
        mv::resetAccountMemory();
        server = std::make_unique<devserver::DevServer>();
        QVERIFY(server->listen(0) != 0);
        mv::Endpoints::setApiRootOverride(server->baseUrl());
        native = std::make_unique<mv::FakeNative>(pair.host());
        native->setDefaultReply(embed::MethodReply::success({}));
        mv::NativeBridge::bind(pair.app());
        uitest::useSourceTexts();
        mv::applyUiFontFamilies();
    }
    ~World()
    {
        stage.reset();
        mv::settleFrames();
        mv::Clock::install(nullptr);
        mv::NativeBridge::unbind();
        native.reset();
        server.reset();
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::installSecretStore(nullptr);
        mv::resetAccountMemory();
        mv::LocalStore::close();
    }

    // An account that already signed in on this device (no mailed code needed).
    QString knownUser(const QString &email = kEmail, const QString &password = kPassword,
                      const QString &nickname = QStringLiteral("Ann"))
    {
        const QString uid = server->addUser(email, password, nickname);
        server->markDeviceKnown(uid, mv::LocalStore::deviceID());
        return uid;
    }

    // Installs a virtual clock that lives as long as this world (the pages' timers
    // are stopped on it when the window goes).
    mv::VirtualClock &useVirtualClock(int64_t startMs)
    {
        clock = std::make_unique<mv::VirtualClock>(startMs);
        mv::Clock::install(clock.get());
        return *clock;
    }

    // A window of the given logical size whose navigator shows the page.
    uitest::Stage &show(QWidget *page, QSize size = QSize(900, 720))
    {
        stage = std::make_unique<uitest::Stage>(size, page);
        return *stage;
    }

    std::unique_ptr<mv::VirtualClock> clock;
    // The seams the pages of this world are built with; a test installs its fakes here.
    std::shared_ptr<mv::ShellSeams> seams = mv::makeShellSeams();
    // This world's app lock (not loaded).
    std::unique_ptr<mv::AppLock> lock = std::make_unique<mv::AppLock>();
    mv::MemorySecretStore secrets;
    std::unique_ptr<devserver::DevServer> server;
    embed::LocalMessengerPair pair;
    std::unique_ptr<mv::FakeNative> native;
    std::unique_ptr<uitest::Stage> stage;

private:
    QTemporaryDir m_dir;
};

// Types the text into the field as key presses.
inline void type(mv::AuthField *field, const QString &text)
{
    field->edit()->setFocus();
    field->edit()->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        return;
    }
    QTest::keyClicks(field->edit(), text);
}

inline void click(QWidget *widget, QPoint at = QPoint(-1, -1))
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? widget->rect().center() : at);
}

// Runs the event loop until the condition holds (at most 10 s); false on time-out.
template <typename F> bool waitFor(F condition, int ms = 10'000)
{
    return zt::waitUntil([&] { return condition(); }, ms);
}

} // namespace shelltest
