#pragma once
// One signed-in account's life in this process. Made when the account signs in (on
// screen, or watched in the background), destroyed when it signs out, is switched
// away from for good, or is forgotten. Everything that belongs to one account (its
// service clients, caches, timers, per-account settings) hangs off its scope, is
// parented to it or is kept in it as a feature, and ends with it. No static or
// singleton holds per-account state.
//
//     auto &recent = scope->feature<RecentEmoji>();   // made on first use, one per account
//     mv::CoGuard alive({this, scope});                // a step of this account stops when it ends

#include "core/session.h"

#include <QObject>

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace mv {

class AccountScope : public QObject {
    Q_OBJECT
public:
    explicit AccountScope(Session session, QObject *parent = nullptr);
    ~AccountScope() override;

    const Session &session() const { return m_session; }
    const QString &userID() const { return m_session.userID; }

    // The account's instance of a feature's state, made on first use with
    // T(AccountScope &) or T(), destroyed with the scope (in reverse order of making).
    template <typename T> T &feature()
    {
        const std::type_index key(typeid(T));
        auto it = m_features.find(key);
        if (it == m_features.end()) {
            std::shared_ptr<T> made;
            if constexpr (std::is_constructible_v<T, AccountScope &>)
                made = std::make_shared<T>(*this);
            else
                made = std::make_shared<T>();
            m_order.push_back(made);
            it = m_features.emplace(key, made.get()).first;
        }
        return *static_cast<T *>(it->second);
    }
    template <typename T> bool hasFeature() const { return m_features.count(std::type_index(typeid(T))) != 0; }

private:
    Session m_session;
    std::unordered_map<std::type_index, void *> m_features;
    std::vector<std::shared_ptr<void>> m_order;
};

} // namespace mv
