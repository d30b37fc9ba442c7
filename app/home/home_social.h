#pragma once
// What the social areas of the home controller share with the screens: the states of a
// stranger chat and its bar, the refuse choice, the friend-request text made from a
// first message.

#include "chat/stranger_bar.h"
#include "core/text_message.h"
#include "pages/people/refuse_dialog.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace mv {

// The friend-request text made from the first message written to a stranger: the
// media label and the text, or the trimmed text; "申请添加您为好友" when empty; cut to
// 100 code points plus "…".
QString greetingLine(const TextMessage &first);

// Asks how to refuse a friend request of the named user; none when cancelled.
QCoro::Task<std::optional<RefuseChoice>> askRefuseRequest(QWidget *context, QString name);

} // namespace mv
