#include "core/account_scope.h"

namespace mv {

AccountScope::AccountScope(Session session, QObject *parent) : QObject(parent), m_session(std::move(session)) {}

AccountScope::~AccountScope()
{
    m_features.clear();
    while (!m_order.empty())
        m_order.pop_back(); // newest first
}

} // namespace mv
