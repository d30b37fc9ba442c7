#pragma once
// DustRelay: how the home controller starts the delete animation of the open chat. The
// controller keeps one relay for its whole life and hands it to the conversation; the
// message list on screen attaches its animation to it. play() runs the attached
// animation and completes when the caller may remove the messages (at once when no
// list is attached).

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace mv {

class DustRelay {
public:
    using Target = std::function<QCoro::Task<void>(QStringList ids)>;

    // Attaches a list's animation; returns the token that detaches it again.
    std::shared_ptr<void> attach(Target target);
    // Detaches when the token is still the attached one (a list that went away after
    // another took over leaves the relay alone).
    void detach(const std::shared_ptr<void> &token);
    bool attached() const { return m_token != nullptr; }

    QCoro::Task<void> play(QStringList ids);

private:
    Target m_target;
    std::shared_ptr<void> m_token;
};

} // namespace mv
