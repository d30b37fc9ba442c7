#pragma once
// The account's groups in the order the server lists them, with a lookup by group ID
// that does not walk the list: the chat list asks it for every group row it draws.

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>

namespace mv {

struct GroupRoom;

class GroupRooms {
public:
    using Room = std::shared_ptr<const GroupRoom>;
    GroupRooms() = default;
    GroupRooms(std::initializer_list<Room> rooms);

    qsizetype size() const { return m_rooms.size(); }
    bool isEmpty() const { return m_rooms.isEmpty(); }
    const Room &at(qsizetype i) const { return m_rooms.at(i); }
    QList<Room>::const_iterator begin() const { return m_rooms.cbegin(); }
    QList<Room>::const_iterator end() const { return m_rooms.cend(); }

    void clear();
    void append(Room room);
    void replace(qsizetype i, Room room);
    // The first group of that ID in the list, or none.
    Room find(const QString &groupID) const;

private:
    QList<Room> m_rooms;
    // Group ID -> its first index; made again on the first lookup after a change.
    mutable QHash<QString, qsizetype> m_at;
    mutable bool m_indexed = false;
};

} // namespace mv
