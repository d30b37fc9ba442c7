#pragma once
// The program's desktop services pointed at a test's private bus and scratch folder:
// notifications and keep-awake on that bus, sender pictures and sound files in the
// folder, sounds recorded instead of played. Everything is put back when it goes.

#include "platform/keep_awake.h"
#include "platform/notifications.h"
#include "platform/session_bus.h"
#include "platform/sounds.h"

#include <QString>
#include <QStringList>

namespace desktop_test {

class DesktopSide {
public:
    DesktopSide(const QString &busAddress, const QString &faceFolder, const QString &soundFolder)
    {
        mv::platform::UseSessionBusForTests(busAddress);
        mv::platform::ResetAlertsForTests();
        mv::platform::ResetKeepAwakeForTests();
        mv::platform::SetFaceFolderForTests(faceFolder);
        mv::platform::SetSoundFolderForTests(soundFolder);
        mv::platform::SetSoundStarterForTests([this](const QString &path, bool) {
            sounds << path;
            return nullptr;
        });
        mv::platform::SetBeepForTests([this] { ++beeps; });
    }
    ~DesktopSide()
    {
        mv::platform::ResetAlertsForTests();
        mv::platform::ResetKeepAwakeForTests();
        mv::platform::UseSessionBusForTests({});
        mv::platform::SetFaceFolderForTests({});
        mv::platform::SetSoundFolderForTests({});
        mv::platform::SetSoundStarterForTests(nullptr);
        mv::platform::SetBeepForTests(nullptr);
    }
    DesktopSide(const DesktopSide &) = delete;
    DesktopSide &operator=(const DesktopSide &) = delete;

    QStringList sounds; // sound files started, in order
    int beeps = 0;      // system beeps (a sound without a file)
};

} // namespace desktop_test
