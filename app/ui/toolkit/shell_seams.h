#pragma once
// Where the shell meets the areas of the application that are built apart from it: the
// update service and its views, the terms gate, the app lock, the chat look, the
// picture cache and the signed-in home screen. Each meeting point is a replaceable
// function with a neutral default, so that start-up and the sign-in road run before
// those areas exist.
//
// The seams are the application's, not the process's: the program makes one set
// (makeShellSeams, shell/default_seams.h), the owners of those areas install their
// functions into it, and start-up hands it to the root view, which hands it on to every
// view it builds (the start view, the sign-in page, the signed-in screens). Each test
// builds its own. The record sits below the pages that take it, so that the sign-in
// and update pages never reach up into the shell that starts them.
//
//     auto seams = makeShellSeams();
//     seams->homePage = [](const Seams &seams, const Session &s, bool fresh, const QString &key) { ... };
//     installUpdateAndTermsSeams(*seams, updates, terms);
//     new ZindleApp(seams, window);

#include "core/session.h"

#include <QCoroTask>
#include <QMarginsF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace mv {

class DownloadCenter;
struct ShellSeams;
// The application's seams as the views hold them; shared, so that a view never
// outlives the functions it calls.
using Seams = std::shared_ptr<const ShellSeams>;

struct ShellSeams {
    // --- Process-wide services ---
    // The download center of the process (made by appMain, lives as long as the
    // program's window); none in tests that do not need it.
    DownloadCenter *downloads = nullptr;

    // --- Start-up ---
    // Limits the decoded-picture cache (default: Qt's pixmap cache to 200 MiB).
    std::function<void()> limitImageCache;
    // Restores the user's chat look (default: nothing to restore).
    std::function<QCoro::Task<void>()> loadChatStyle;
    // Loads the app lock; with a passcode set the application starts locked
    // (default: no lock).
    std::function<QCoro::Task<void>()> loadAppLock;
    // The two background services started after the root view is shown (default: none).
    std::function<void()> startUpdates;
    std::function<void()> startTermsGate;

    // --- Root view ---
    // Wraps the page navigator in the app lock layer and the terms layer, outermost
    // first (default: the navigator itself). `seams`: the seams the layers hand on to
    // the views they build.
    std::function<QWidget *(const Seams &seams, QWidget *navigator)> wrapLayers;

    // --- Start view ---
    // The forced update check: true when the installed version must be replaced
    // before the program may be used (default: no update).
    std::function<QCoro::Task<bool>()> forcedUpdateCheck;
    // The page shown instead of the sign-in page then (default: none, so the sign-in
    // page shows).
    std::function<QWidget *()> forceUpdatePage;

    // --- Sign-in page ---
    // The update bar with the given outer margin in logical px (default: none).
    std::function<QWidget *(QMarginsF margin)> updateBar;
    // Records that the current terms were accepted; started without waiting.
    std::function<void()> acceptCurrentTerms;
    // Opens "terms" or "privacy" of the website in the user's browser.
    std::function<void(const QString &page)> openLegalPage;

    // --- Signed-in home screen ---
    // The page that becomes the only page of the stack after a sign-in or an account
    // change. `fresh`: the session comes from a sign-in typed just now; `openKey`: the
    // alert key of a chat to open once the page has restored its state ("" for none).
    // `seams`: the seams the page hands on to the views it builds.
    std::function<QWidget *(const Seams &seams, const Session &session, bool fresh, const QString &openKey)> homePage;

    // --- Stand-in signed-in view ---
    // The version page of the signed-in account (default: none, so no row leads there).
    std::function<QWidget *(const Session &session, const QString &nickname)> versionPage;

    // --- App lock on the account and security page ---
    // The away label of the auto-lock delay while a passcode is set, else none.
    std::function<std::optional<QString>()> appLockAwayLabel;
    // Opens the app lock settings (default: nothing).
    std::function<void(QWidget *context)> openAppLockSettings;
    // Calls onChange whenever the app lock changes, while the context exists.
    std::function<void(QObject *context, std::function<void()> onChange)> watchAppLock;
    // A passcode is set: alerts keep what a message says and who may answer it off the
    // desktop (default: none set).
    std::function<bool()> passcodeSet;
    // The lock screen is up: the pages under it take no keys, read and open nothing
    // until it opens (default: never locked).
    std::function<bool()> appLocked;
};

} // namespace mv
