#pragma once
// The one seam through which the bubbles of the other message kinds reach the list.
// The list decides a row's kind and its values; a builder registered for the kind makes
// the content. Kinds without a builder of their own get the kit's bubble where the kit
// has one (call records, voice, files and the picture placeholder) and a neutral
// placeholder otherwise. A builder may answer nullptr when the message is not its own
// (an unreadable card, a text that is not an invitation): the row then falls through to
// the next kind, as far as the text bubble or the service line.

#include "chat/message_list_inputs.h"
#include "services/group_invite.h"

#include <QWidget>

#include <functional>

namespace mv {

enum class RowKind { Sticker, ChannelCard, Moment, Invitation, Call, Album, Media };

// What a content builder is given: the message, the row's values and its actions.
struct RowContext {
    const TextMessage *message = nullptr;
    const MessageListInputs *inputs = nullptr;
    bool mine = false;
    QString time{};
    int ticks = 0; // 0 on every row that is not the user's own
    QString status{};
    bool showFace = false;
    QString senderLabel{}; // as shown (empty for a forward quote)
    QString roleLabel{};
    QString quoteName{};
    QString quoteStamp{};
    bool edited = false;
    QString views{};
    bool replyAllowed = false;
    bool selecting = false;
    QList<TextMessage> albumItems{};
    std::optional<CallRow> call{};
    std::function<void()> onQuoteTap{};
    int windowWidth = 1200;
};

// The group a message invites to: a group invitation whose text carries the group.
// Such a row shows the invitation card, without the sender's face.
std::optional<GroupInvitePayload> invitationOf(const TextMessage &message);

using RowContentBuilder = std::function<QWidget *(const RowContext &)>;

// Installs the builder of a kind (empty: back to the default).
void setRowContentBuilder(RowKind kind, RowContentBuilder builder);
// The content of the kind for the row, or nullptr when the kind does not take it.
QWidget *buildRowContent(RowKind kind, const RowContext &context);

// The neutral row of a kind whose bubble is not there yet: a small bubble with the
// message's one-line label.
QWidget *placeholderContent(const RowContext &context, const QString &label);

} // namespace mv
