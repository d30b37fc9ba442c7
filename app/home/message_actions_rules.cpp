/*
 * Makes the decisions behind the message actions and builds the JSON texts they send, working from
 * the values passed in. Apart from the palette, which is built once, nothing is kept between
 * calls, so the same input gives the same answer. planMessageMenu turns the caller's facts into an
 * ordered list of entries, and deleteStepFor settles one message at a time. deleteSenders and
 * messagesOfSenders share countsForSenders, so they agree on which messages count. reactBody
 * writes the target and emoji that reactionOf replays to find the current reaction.
 */
#include "home/message_actions_rules.h"

#include "core/json.h"
#include "home/home_rules.h"
#include "threads/thread.h"

namespace mv {

// The special cases are tested in order and the first one wins, so a failed message in a channel
// gets Resend and Delete, not the channel menu. For the full menu, the order of the appends is the
// order on screen.
MenuPlan planMessageMenu(const MenuFacts &f)
{
    MenuPlan plan;
    if (f.failed) {
        plan.kind = MenuPlan::Kind::Failed;
        plan.entries = {MenuEntry::Resend, MenuEntry::Delete};
        return plan;
    }
    if (f.channel) {
        // The entries stay empty on purpose: they depend on the channel's record, which the caller
        // has to supply.
        plan.kind = MenuPlan::Kind::Channel;
        return plan;
    }
    if (f.shutOut) {
        plan.kind = MenuPlan::Kind::DeleteOnly;
        plan.entries = {MenuEntry::Delete};
        return plan;
    }
    if (f.group && f.senderGone && !f.mine) {
        plan.kind = MenuPlan::Kind::GoneSender;
        if (f.mayKick)
            plan.entries << MenuEntry::Kick;
        plan.entries << MenuEntry::Delete;
        return plan;
    }
    plan.reactionRow = f.reactionsOpen && !f.replyOff && !f.invitation;
    QList<MenuEntry> &e = plan.entries;
    if (!f.replyOff && !f.invitation)
        e << MenuEntry::Reply;
    e << MenuEntry::Forward;
    if (f.sticker)
        e << MenuEntry::StickerFavourite;
    if (f.sticker && f.stickerPack)
        e << MenuEntry::StickerPack;
    if (f.copyText)
        e << MenuEntry::Copy;
    if (f.saveAlbum)
        e << MenuEntry::SaveAlbum;
    if (f.copyMedia)
        e << MenuEntry::CopyMedia;
    if (f.canCorrect)
        e << MenuEntry::Edit;
    if (f.showReaders)
        e << MenuEntry::Readers;
    if (f.mayPin && !f.invitation)
        e << MenuEntry::Pin;
    // Needs a sequence number above 0, which a message still being sent does not have.
    if (f.seq > 0 && !f.failed && !f.invitation)
        e << MenuEntry::Select;
    if (f.mayKick)
        e << MenuEntry::Kick;
    if (f.mayMute)
        e << MenuEntry::Mute;
    if (f.group && !f.mine && f.seq > 0)
        e << MenuEntry::Report;
    e << MenuEntry::Delete;
    return plan;
}

// The comparison is strict, so a mute is over at the very millisecond it ends.
bool mutedAt(int64_t stored, int64_t nowMs) { return muteEndMs(stored) > nowMs; }

const QStringList &reactionPalette()
{
    static const QStringList palette = [] {
        // Emoji are listed as code points. Those followed by 0xFE0F need that variation selector
        // to be drawn in colour instead of as a text symbol, so both points must stay in one
        // entry.
        const QList<QList<char32_t>> points{
            {0x1F44D}, {0x2764, 0xFE0F}, {0x1F602}, {0x1F62E}, {0x1F622}, {0x1F64F}, {0x1F525}, {0x1F389},
            {0x1F44F}, {0x1F60D},        {0x1F970}, {0x1F60A}, {0x1F62D}, {0x1F621}, {0x1F914}, {0x1F440},
            {0x1F4AF}, {0x2728},         {0x1F91D}, {0x1F4AA}, {0x1F60E}, {0x1F917}, {0x1F605}, {0x1F923},
            {0x1F618}, {0x1F97A},        {0x1F631}, {0x1F634}, {0x1F92E}, {0x1F494}, {0x1F601}, {0x1F609},
            {0x1F61C}, {0x1F929},        {0x1F60F}, {0x1F60C}, {0x1F614}, {0x1F624}, {0x1F92F}, {0x1F644},
            {0x1F44B}, {0x270C, 0xFE0F}, {0x1F44C}, {0x1FAF6}, {0x1FAE1}, {0x1F339}, {0x2B50},  {0x2600, 0xFE0F},
            {0x1F319}, {0x1F382},        {0x1F37B}, {0x1F340}, {0x2705},  {0x274C},  {0x1F4A1}, {0x1F4CC},
            {0x1F3B6}, {0x1F381}};
        QStringList out;
        for (const auto &p : points)
            out << QString::fromUcs4(p.constData(), p.size());
        return out;
    }();
    return palette;
}

DeleteStep deleteStepFor(const TextMessage &m, const QString &me, bool group, bool mayClear, bool forOthers)
{
    // Below 1 the server has not numbered the message, so there is nothing to delete there and the
    // local status decides.
    if (m.seq() < 1)
        return m.localStatus() == QLatin1String("failed") ? DeleteStep::DropLocal : DeleteStep::StillSending;
    const bool mine = m.sendID() == me;
    if (mine && (forOthers || (group && !mayClear)))
        return DeleteStep::Revoke;
    if (forOthers && !mine)
        return DeleteStep::DeleteAndHide;
    return DeleteStep::DeleteForMe;
}

bool countsForSenders(const TextMessage &m)
{
    if (!m.isService())
        return true;
    return isCallRecord(m);
}

QStringList deleteSenders(const QList<TextMessage> &messages)
{
    QStringList out;
    // Messages with an empty sender ID are skipped, so the list never holds a blank that could
    // match other messages without a sender.
    for (const auto &m : messages)
        if (countsForSenders(m) && !m.sendID().isEmpty() && !out.contains(m.sendID()))
            out << m.sendID();
    return out;
}

QList<TextMessage> messagesOfSenders(const QList<TextMessage> &chat, const QStringList &senders)
{
    QList<TextMessage> out;
    for (const auto &m : chat)
        if (countsForSenders(m) && senders.contains(m.sendID()))
            out << m;
    return out;
}

QString hideBody(const QStringList &ids, const QList<int64_t> &seqs)
{
    json::array a;
    for (const auto &id : ids)
        a.emplace_back(jstr(id));
    json::array s;
    for (const int64_t n : seqs)
        s.emplace_back(n);
    json::object o;
    o["ids"] = std::move(a);
    o["seqs"] = std::move(s);
    return toJsonText(o);
}

QString reactionOf(const QList<TextMessage> &chat, const QString &userID, const QString &target)
{
    QString current;
    for (const auto &m : chat) {
        if (m.serviceKind() != QLatin1String("react") || m.sendID() != userID)
            continue;
        const auto p = reactPayload(m.text());
        if (!p || p->target != target)
            continue;
        // Each reaction acts as a switch: thumbs up twice leaves none, while thumbs up and then a
        // heart leaves the heart. The result depends on the chat being in order.
        current = current == p->emoji ? QString() : p->emoji;
    }
    return current;
}

QString reactBody(const QString &target, const QString &emoji)
{
    json::object o;
    o["target"] = jstr(target);
    o["emoji"] = jstr(emoji);
    return toJsonText(o);
}

QString pinPreview(const TextMessage &m)
{
    const QString line = m.isMedia() ? m.mediaLabel() : m.text();
    if (line.size() <= 80)
        return line;
    // Never half of a surrogate pair at the cut.
    return line.left(line.at(79).isHighSurrogate() ? 79 : 80);
}

QString pinBody(const QString &id, const QString &text, const QString &name, bool remove, int64_t seq)
{
    json::object o;
    o["id"] = jstr(id);
    o["text"] = jstr(text);
    o["name"] = jstr(name);
    o["remove"] = remove;
    o["seq"] = seq;
    return toJsonText(o);
}

} // namespace mv
