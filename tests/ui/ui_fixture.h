#pragma once
// Shared helpers of the UI tests: a window with its overlay host and page navigator,
// a page that records being covered and shown, and a way to run a coroutine and look
// at its result once it finished.

#include "core/appearance.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include "run_task.h"

#include <QCoroTask>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace uitest {

// A shown top-level window whose overlay host fills it, with a root page.
struct Stage {
    QWidget top;
    mv::OverlayHost *host = nullptr;
    mv::Navigator *nav = nullptr;
    QWidget *root = nullptr;

    explicit Stage(QSize size = QSize(800, 600), QWidget *rootPage = nullptr)
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        host = new mv::OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        root = rootPage ? rootPage : new QWidget;
        nav->pushRoute(root, mv::RouteOptions::page(QStringLiteral("/")));
        top.resize(size);
        top.show();
        mv::settleFrames();
    }
};

// A page that counts how often it was covered and shown again, and carries a value
// that stands for its state.
class Page : public mv::MvPage {
public:
    explicit Page(QString name = QString()) : name(std::move(name)) { setFocusPolicy(Qt::StrongFocus); }
    QString name;
    int state = 0;
    int covered = 0;
    int shown = 0;
    bool refuseBack = false;

protected:
    void routeCovered() override { ++covered; }
    void routeShown() override { ++shown; }
    bool willPop() override { return !refuseBack; }
};

// Starts the task; the outcome fills in when it finishes.
template <typename T> auto run(QCoro::Task<T> task) { return zt::launch(std::move(task)); }

// Awaits a pushed route's result inside a coroutine.
template <typename T> QCoro::Task<std::optional<T>> awaitRoute(mv::RouteResult<T> result)
{
    co_return co_await result;
}

// Source-language texts, scale 1.0 (sizes read as the logical pixels), light theme,
// no motion.
inline void useSourceTexts()
{
    mv::mvApplyLang(mv::MvLang::zh);
    mv::setMotionEnabled(false);
    mv::appDeskScale().set(1.0);
    mv::appThemeMode().set(mv::ThemeMode::light);
}

} // namespace uitest
