#pragma once
// The entry point of the application library, as the program calls it. Both sides
// share the Qt libraries of the process, so widgets cross as plain pointers.

#include "binary_messenger.h"

class QWidget;

namespace embed {

// What the program gives the application: where to put its content and when the
// first frame was drawn.
class HostView {
public:
    virtual ~HostView() = default;
    // The top-level window that hosts the application.
    virtual QWidget *window() = 0;
    // Makes the widget the one child that fills the window's client area.
    virtual void setContent(QWidget *content) = 0;
    // The content shows the first screen the user acts on (the sign-in page, or the
    // page that must come before it), no longer the splash. Called once.
    virtual void startScreenShown() {}
};

inline constexpr int kAppAbiVersion = 2;

struct AppStart {
    int abiVersion = kAppAbiVersion;
    int argc = 0;
    const char *const *argv = nullptr; // UTF-8 arguments after the program name
    BinaryMessenger *messenger = nullptr;
    HostView *host = nullptr;
};

} // namespace embed

// The symbol the loader looks up in the library. Returns 0 when the application runs.
#define ZINDLE_APP_ENTRY_SYMBOL "zindle_app_main"
extern "C" {
using ZindleAppMain = int (*)(const embed::AppStart *start);
}
