/*
 * Asks the service about direct-message permission and turns its replies into DmAllow and DmLook
 * values. Both coroutines send a small JSON body and read the answer leniently, so a choice that
 * is not recognised becomes DmAllow::all. isDmRequestEx needs no service and judges a text alone.
 */
#include "services/dm_api.h"

#include "core/http_client.h"
#include "core/json.h"

namespace mv {

DmAllow dmAllowOf(const QString &text) { return text == QLatin1String("friends") ? DmAllow::friends : DmAllow::all; }

QString dmAllowName(DmAllow allow)
{
    return allow == DmAllow::friends ? QStringLiteral("friends") : QStringLiteral("all");
}

bool isDmRequestEx(const QString &ex)
{
    const QString t = ex.trimmed();
    if (!t.startsWith(QLatin1Char('{')))
        return false;
    const std::optional<json::value> v = parseJson(t);
    if (!v || !v->is_object())
        return false;
    const json::value &dm = jsonAt(v->get_object(), "dm");
    // The number 1 counts in each JSON number form, so 1 and 1.0 pass, while 2, false and the text
    // "1" do not.
    return (dm.is_int64() && dm.get_int64() == 1) || (dm.is_uint64() && dm.get_uint64() == 1)
           || (dm.is_double() && dm.get_double() == 1.0) || (dm.is_bool() && dm.get_bool());
}

QCoro::Task<DmLook> DmApi::look(QStringList userIDs) const
{
    // The copy lives in the coroutine frame, so nothing after the co_await reads this object.
    const Session session = m_session;
    json::array ids;
    for (qsizetype i = 0; i < userIDs.size() && i < 50; ++i)
        ids.push_back(jstr(userIDs[i]));
    json::object body;
    body["userIDs"] = std::move(ids);
    const json::object reply = co_await mvService(session, QStringLiteral("/dm"), std::move(body), 10'000);
    DmLook out;
    out.allow = dmAllowOf(jsonText(reply, "allow"));
    if (const json::object *open = jsonAt(reply, "open").if_object()) {
        // A value that is not a boolean is stored as false, so a malformed entry never reads as
        // permission.
        for (const auto &entry : *open)
            out.open.insert(qstr(entry.key()), entry.value().is_bool() && entry.value().get_bool());
    }
    co_return out;
}

QCoro::Task<DmAllow> DmApi::setAllow(DmAllow allow) const
{
    const Session session = m_session;
    json::object body;
    body["allow"] = jstr(dmAllowName(allow));
    const json::object reply = co_await mvService(session, QStringLiteral("/dm/setting"), std::move(body));
    co_return dmAllowOf(jsonText(reply, "allow"));
}

} // namespace mv
