#pragma once
// The call record bubble: telephone (or camera) icon, the kind of call, the closing
// line with the time and ticks. Missed calls are red.

#include "ui/kit/kit_pressable.h"

namespace mv {

// What the bubble reads of a call signal.
struct CallRecordInfo {
    QString action{}; // "reject", "cancel", "hangup", "busy", "timeout", "drop", ...
    QString kind{};   // "voice" or "video"
    int64_t seconds = 0;
};

// "reject", "timeout", "busy" or "drop", or "hangup" shorter than a second.
bool isMissedCall(const CallRecordInfo &call);
// "视频通话" or "语音通话" (translated).
QString callKindLabel(const CallRecordInfo &call);
// The call clock, M:SS: "1:15", "62:05" from an hour on.
QString callClock(int64_t seconds);
// The closing line (translated).
QString callLine(const CallRecordInfo &call);

class CallBubble : public JbFocusPressable {
    Q_OBJECT
public:
    CallBubble(CallRecordInfo call, bool mine, QString time, int ticks, std::function<void()> onTap,
               QWidget *parent = nullptr);
    QRect boxRect() const;
    const CallRecordInfo &call() const { return m_call; }
    bool mine() const { return m_mine; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double contentWidth() const;
    CallRecordInfo m_call;
    bool m_mine;
    QString m_time;
    int m_ticks;
};

} // namespace mv
