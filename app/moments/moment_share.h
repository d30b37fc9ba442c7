#pragma once
// A post shared into chats: the message carrying its card, the forwarding of
// it, and the one line that stands for a shared post in chat-list previews and
// quotes.

#include "core/text_message.h"
#include "services/moments_records.h"

#include <QCoroTask>
#include <QString>

namespace mv {

class MomentsHub;

TextMessage momentShareMessage(const MomentsHub &hub, const Moment &post);
// Lets the user forward the post into chats (through the hub's forwarding).
QCoro::Task<void> forwardMoment(MomentsHub &hub, Moment post);
// "[朋友圈] name：text", the text "[视频]" / "[图片]" for a post without text.
QString momentShareLine(const MomentShare &share);
// momentShareLine of a card text, "" when it is not a moment card.
QString momentCardLabel(const QString &card);
// Lets quotes and previews label moment cards (once per process).
void addMomentCardLabels();

} // namespace mv
