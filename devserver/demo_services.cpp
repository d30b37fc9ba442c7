// Demo data of the later own services, made at every start with --demo (their state is
// kept in memory): the announcement feed in four languages with a picture held in the
// storage, last-seen states and choices of the demo accounts, and read times in the demo
// group.

#include "services_state.h"

#include "core.h"

#include <QFile>

namespace devserver {

namespace {

qint64 numberOf(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_int64() ? v->get_int64() : 0;
}

const json::array &listOf(const json::object &o, const char *key)
{
    static const json::array empty;
    const json::value *v = o.if_contains(key);
    return v && v->is_array() ? v->get_array() : empty;
}

} // namespace

void loadServicesDemo(DevServerPrivate &d)
{
    QFile file(QStringLiteral(":/devserver/demo_services.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_object())
        return;
    const json::object &demo = parsed->get_object();
    ServicesState &s = servicesOf(d);
    const qint64 now = d.nowMs();

    for (const json::value &v : listOf(demo, "pictures")) {
        if (!v.is_object())
            continue;
        QFile picture(textAt(v.get_object(), "file"));
        if (picture.open(QIODevice::ReadOnly))
            putObject(d, textAt(v.get_object(), "name"), textAt(v.get_object(), "type"), picture.readAll());
    }
    if (const json::value *posts = demo.if_contains("announcements"))
        d.setAnnouncements(toBytes(*posts));

    for (const json::value &v : listOf(demo, "seen")) {
        if (!v.is_object())
            continue;
        const json::object &o = v.get_object();
        const User *user = d.userByEmail(textAt(o, "email"));
        if (!user)
            continue;
        if (s.seen.contains(user->userID))
            continue; // kept in the data folder from an earlier start
        SeenState &state = s.seen[user->userID];
        state.at = now - numberOf(o, "minutesAgo") * 60'000;
        const json::value *active = o.if_contains("active");
        state.activeAt = active && active->is_bool() && active->get_bool() ? state.at : 0;
        state.choice = textAt(o, "choice");
    }

    // Read times in the first group all demo readers belong to (once: later starts find
    // the read times kept in the data folder).
    for (const Group &group : std::as_const(d.db.groups)) {
        if (!s.reads.isEmpty())
            break;
        const qint64 newest = d.db.conversations.value(QStringLiteral("sg_") + group.groupID).maxSeq;
        if (newest < 1)
            continue;
        for (const json::value &v : listOf(demo, "reads")) {
            if (!v.is_object())
                continue;
            const json::object &o = v.get_object();
            const User *user = d.userByEmail(textAt(o, "email"));
            if (!user || !group.members.contains(user->userID))
                continue;
            const json::value *all = o.if_contains("upToNewest");
            const qint64 seq = all && all->is_bool() && all->get_bool() ? newest : std::max<qint64>(1, newest - 1);
            s.reads[group.groupID][user->userID] = {ReadMark{seq, now - numberOf(o, "minutesAgo") * 60'000}};
        }
        break;
    }
}

} // namespace devserver
