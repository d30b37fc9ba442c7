#pragma once
// GroupPinsPage ("置顶消息"): a group's pinned messages in the order given, each row its
// sender's name (accent, when known) over its preview; a tapped row hands the message ID
// to the opener.

#include "pages/settings/settings_page.h"
#include "services/group_room.h"

#include <functional>

namespace mv {

class GroupPinsPage : public SettingsPage {
    Q_OBJECT
public:
    GroupPinsPage(QList<GroupPin> pins, std::function<void(const QString &messageID)> onOpen, QWidget *parent = nullptr);

    const QList<GroupPin> &pins() const { return m_pins; }
    // The row of each pin, in order.
    QList<QWidget *> rows() const { return m_rows; }

protected:
    void envChanged(int changes) override;

private:
    void build();

    QList<GroupPin> m_pins;
    std::function<void(const QString &)> m_onOpen;
    QList<QWidget *> m_rows;
};

} // namespace mv
