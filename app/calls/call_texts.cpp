/*
 * Turns the state of a call session into the words, hints and colours that the call views paint.
 * The functions read the session passed to them and keep nothing, so a view asks again whenever it
 * paints. The idle phase gives an empty text, which the callers paint as nothing.
 */
#include "calls/call_texts.h"

#include "core/lang.h"

namespace mv {

QString callStatusText(const CallSession &c)
{
    const bool v = c.video();
    switch (c.phase()) {
    case CallPhase::idle: return {};
    case CallPhase::outgoing: {
        const QString word = v ? L("视频呼叫") : L("语音呼叫");
        return c.peerRinging() ? L("%s 对方响铃中", word) : L("%s 中…", word);
    }
    case CallPhase::incoming: return v ? L("邀请你视频通话") : L("邀请你语音通话");
    case CallPhase::connecting: return v ? L("正在接通视频…") : L("正在接通语音…");
    case CallPhase::live:
        // Words stand in for the clock until a full second has passed.
        if (c.elapsed() > 0)
            return CallSessionClock::format(c.elapsed());
        return v ? L("视频通话中") : L("语音通话中");
    case CallPhase::away:
        // With no start time, the other device is still calling and not yet talking.
        if (!c.startedAt())
            return L("正在另一台设备呼叫…");
        if (c.elapsed() > 0)
            return L("正在另一台设备通话中  %s", CallSessionClock::format(c.elapsed()));
        return L("正在另一台设备通话中");
    }
    return {};
}

QString voiceChipText(const CallSession &c)
{
    const QString word = c.video() ? L("视频") : L("语音");
    switch (c.phase()) {
    case CallPhase::away:
        if (!c.startedAt())
            return L("另一台设备呼叫中");
        if (c.elapsed() > 0)
            return L("另一台设备 %s", CallSessionClock::format(c.elapsed()));
        return L("另一台设备通话中");
    case CallPhase::live: return c.elapsed() > 0 ? CallSessionClock::format(c.elapsed()) : L("%s通话中", word);
    case CallPhase::incoming: return L("%s来电", word);
    case CallPhase::outgoing:
    case CallPhase::connecting: return L("%s呼叫中", word);
    case CallPhase::idle: break;
    }
    return {};
}

QList<MuteHint> micHints(const CallSession &c)
{
    QList<MuteHint> out;
    if (!c.micOn())
        out.append({L("已静音"), kCallRed, false});
    // A blocked microphone replaces the plain mute hint, so the peer's microphone gets one line at
    // most.
    if (c.peerMicBlocked())
        out.append({L("对方没有开启麦克风权限"), kCallAmber, false});
    else if (!c.peerMic())
        out.append({L("对方关闭了麦克风"), kCallAmber, false});
    if (c.peerCamBlocked())
        out.append({L("对方没有开启相机权限"), kCallAmber, true});
    return out;
}

QString permissionText(const CallSession &c)
{
    // Both blocked is tested first, or the microphone's line would hide the camera's.
    if (c.micBlocked() && c.camBlocked())
        return L("麦克风和相机权限未开启，对方听不到你、也看不到你");
    if (c.micBlocked())
        return L("麦克风权限未开启，对方听不到你的声音");
    if (c.camBlocked())
        return L("相机权限未开启，对方看不到你的画面");
    return {};
}

QColor linkColour(CallLink link)
{
    switch (link) {
    case CallLink::strong: return kCallGreen;
    case CallLink::weak: return QColor(0xF5, 0xA6, 0x23);
    case CallLink::worse: return QColor(0xE5, 0x39, 0x35);
    // A dead link leaves the switch for the grey below.
    case CallLink::dead: break;
    }
    return QColor(0x90, 0xA4, 0xAE);
}

} // namespace mv
