#include "home/home_groups.h"

#include "services/group_room.h"

namespace mv {

GroupRooms::GroupRooms(std::initializer_list<Room> rooms) : m_rooms(rooms) {}

void GroupRooms::clear()
{
    m_rooms.clear();
    m_indexed = false;
}

void GroupRooms::append(Room room)
{
    m_rooms.append(std::move(room));
    m_indexed = false;
}

void GroupRooms::replace(qsizetype i, Room room)
{
    m_rooms.replace(i, std::move(room));
    m_indexed = false;
}

GroupRooms::Room GroupRooms::find(const QString &groupID) const
{
    if (!m_indexed) {
        m_at.clear();
        m_at.reserve(m_rooms.size());
        // Walked from the end, so that the first group of an ID is the one kept.
        for (qsizetype i = m_rooms.size(); i-- > 0;)
            if (const Room &g = m_rooms.at(i))
                m_at.insert(g->groupID, i);
        m_indexed = true;
    }
    const auto it = m_at.constFind(groupID);
    return it == m_at.constEnd() ? nullptr : m_rooms.at(*it);
}

} // namespace mv
