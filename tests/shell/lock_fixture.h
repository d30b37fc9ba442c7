#pragma once
// Shared helpers of the app lock tests: a stored lock with a cheap iteration count, so
// that many codes are checked quickly, and running a task to its end.

#include "account/app_lock.h"
#include "core/json.h"
#include "core/local_store.h"
#include "tst_update_support.h"

namespace locktest {

inline const QString kSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");

inline void storeLock(int failures = 0, int64_t waitUntil = 0, int after = 60, int digits = 4,
                      const QString &code = QStringLiteral("1234"))
{
    mv::json::object o;
    o["digits"] = digits;
    o["salt"] = mv::jstr(kSalt);
    o["hash"] = mv::jstr(mv::AppLock::pbkdf2Sha256(code, kSalt, 2));
    o["iter"] = 2;
    o["after"] = after;
    o["bio"] = false;
    o["failures"] = failures;
    o["waitUntil"] = waitUntil;
    mv::LocalStore::setString(QString::fromLatin1(mv::keys::lock), mv::toJsonText(o));
}

// Runs the task to its end on a nested event loop.
template <typename T> T run(QCoro::Task<T> &&task)
{
    auto out = ut::settle(std::move(task));
    if constexpr (!std::is_void_v<T>)
        return out->value.value_or(T{});
}

} // namespace locktest
