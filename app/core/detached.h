#pragma once
// Starts a coroutine that nobody awaits. Every exception it lets escape is caught
// here; an escaped exception would otherwise end the process.

#include <QCoroTask>

#include <functional>

namespace mv {

void startDetached(QCoro::Task<void> task);

// Test seam: observes exceptions that detached work let escape (none by default).
void setDetachedErrorObserver(std::function<void(const char *what)> observer);

} // namespace mv
