#include "session/account_session.h"

#include "core/account_scope.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "session/thread_book.h"

namespace mv {

AccountSession::AccountSession(QObject *parent)
    : QObject(parent), m_threads(new ThreadBook(this)), m_reads(new ReadState(this)),
      m_presence(new PresenceBook(this)),
      m_people(new SocialBook(this))
{
}

AccountSession::~AccountSession() = default;

void AccountSession::attach(const Session &session)
{
    m_session = session;
    m_threads->setUserID(session.userID);
    m_reads->setUserID(session.userID);
    m_people->setUserID(session.userID);
}

AccountScope &AccountSession::scope()
{
    if (!m_scope)
        m_scope = std::make_shared<AccountScope>(m_session);
    return *m_scope;
}

} // namespace mv
