#include "session/account_session.h"

#include "core/account_scope.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "services/invite_api.h"
#include "services/read_times.h"
#include "services/seen_api.h"
#include "services/social_api.h"
#include "session/thread_book.h"

namespace mv {

AccountSession::AccountSession(QObject *parent)
    : QObject(parent),
      m_threads(new ThreadBook(this)),
      m_tickTimer(std::make_unique<ClockTimer>()),
      m_syncTimer(std::make_unique<ClockTimer>())
{
}

AccountSession::~AccountSession() { close(); }

void AccountSession::attach(const Session &session)
{
    m_session = session;
    m_threads->setUserID(session.userID);
}

AccountScope &AccountSession::scope()
{
    if (!m_scope)
        m_scope = std::make_shared<AccountScope>(m_session);
    return *m_scope;
}

void AccountSession::open()
{
    if (m_gateway)
        return;
    m_social = std::make_shared<SocialApi>(scope());
    m_invites = std::make_shared<InviteApi>(m_session);
    m_gateway = std::make_shared<ImGateway>(m_session);
}

void AccountSession::close()
{
    m_tickTimer->stop();
    m_syncTimer->stop();
    m_readTimes.reset();
    m_seen.reset();
    if (std::shared_ptr<ImGateway> gateway = std::exchange(m_gateway, nullptr)) {
        QObject::disconnect(gateway.get(), nullptr, this, nullptr);
        // The closing holds the gateway until its goodbye is done.
        startDetached([](std::shared_ptr<ImGateway> gateway) -> QCoro::Task<void> {
            if (!gateway->isClosed())
                co_await gateway->close();
        }(std::move(gateway)));
    }
}

ReadTimes *AccountSession::readTimes()
{
    if (!m_readTimes)
        m_readTimes = std::make_shared<ReadTimes>(m_session);
    return m_readTimes.get();
}

SeenApi *AccountSession::seen()
{
    if (!m_seen)
        m_seen = std::make_shared<SeenApi>(m_session);
    return m_seen.get();
}

} // namespace mv
