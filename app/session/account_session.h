#pragma once
// AccountSession: one signed-in account's own objects, whether its screen is shown or
// not: its scope (per-account settings and the profile-write queue) and its data
// books. It never touches a widget; screens observe the books' signals.

#include "core/session.h"

#include <QObject>

#include <memory>

namespace mv {

class AccountScope;
class ThreadBook;
// The account's data books besides its threads.
class ReadState;
class PresenceBook;
class SocialBook;

class AccountSession : public QObject {
    Q_OBJECT
public:
    explicit AccountSession(QObject *parent = nullptr);
    ~AccountSession() override;

    // The account served from now on (its thread records follow it).
    void attach(const Session &session);
    const Session &session() const { return m_session; }
    // The account's scope, made on first use for the attached account.
    AccountScope &scope();
    ThreadBook &threads() { return *m_threads; }

    // ---- Data books: read state, presence, social graph ----
    ReadState &reads() { return *m_reads; }
    const ReadState &reads() const { return *m_reads; }
    PresenceBook &presence() { return *m_presence; }
    const PresenceBook &presence() const { return *m_presence; }
    SocialBook &people() { return *m_people; }
    const SocialBook &people() const { return *m_people; }

private:
    Session m_session;
    std::shared_ptr<AccountScope> m_scope;
    ThreadBook *m_threads; // a child

    // ---- Data books (children) ----
    ReadState *m_reads;
    PresenceBook *m_presence;
    SocialBook *m_people;
};

} // namespace mv
