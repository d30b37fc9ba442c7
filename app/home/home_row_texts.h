#pragma once
// RowTexts: the texts of a chat-list row that come from the thread data: the preview
// line, the delivery ticks of my last message and the last sender of a group. It holds
// no state: the controller makes one over itself when asked (rowTexts()); it reads the
// account's people rules and the channels on screen.

#include <QString>

#include <optional>

namespace mv {

class HomePageState;
struct Thread;

// The last sender of a group's row: the label and face.
struct GroupMarkLine {
    QString label, face;
};

class RowTexts {
public:
    explicit RowTexts(const HomePageState &home) : m_home(home) {}

    // The row's preview line (the latest message that shows in one).
    QString preview(const Thread &thread) const;
    // The ticks of my latest message: 0 none, -1 sending, -2 failed, else as delivered.
    int checks(const Thread &thread) const;
    // The latest sender of a group, or none.
    std::optional<GroupMarkLine> groupMark(const Thread &thread) const;

private:
    const HomePageState &m_home;
};

} // namespace mv
