#pragma once
// Signs every account remembered on this device out and wipes the local data: each
// saved account with a sign-in cache tells the services that this device leaves (all at
// once, at most 8 s in total), then the native keep-alive stops, the background watch of
// the saved accounts stops, the local store forgets everything and the media cache is
// emptied, whatever the services answered.

#include <QCoroTask>

#include <functional>

namespace mv {

// Steps owned by features that hang themselves in here when they exist: the background
// watch of the other saved accounts and the media cache. An empty hook is skipped.
struct SignOutHooks {
    std::function<QCoro::Task<void>()> stopWatch;
    std::function<QCoro::Task<void>()> clearMediaCache;
};

// The process-wide hooks (set once at start by the features above).
SignOutHooks &signOutHooks();

// Never raises for service failures.
QCoro::Task<void> signOutEverywhere();

} // namespace mv
