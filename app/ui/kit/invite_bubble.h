#pragma once
// The group invitation bubble: heading, the group's avatar, name and member line, and
// a button face (join, waiting, or already joined).

#include "ui/kit/kit_pressable.h"

#include <optional>

namespace mv {

// What the bubble reads of an invitation card (a group card carried in the message).
struct InviteCard {
    bool isPublic = false;
    QString code{};
    QString ticket{};
};

struct InviteTexts {
    enum class Icon { None, Group, Lock };
    QString heading;
    Icon icon = Icon::None;
    QString name;
    QString subline;
    QString button;
    bool muted = false;
};

// The texts of an invitation (translated).
InviteTexts inviteTexts(const QString &groupName, int64_t members, bool mine, bool joined,
                        const std::optional<InviteCard> &card);

class GroupInviteBubble : public JbFocusPressable {
    Q_OBJECT
public:
    GroupInviteBubble(QString groupName, QString faceURL, int64_t members, bool mine, QString time, bool joined,
                      std::optional<InviteCard> card, std::function<void()> onTap, QWidget *parent = nullptr);
    const InviteTexts &texts() const { return m_texts; }
    QRect boxRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    InviteTexts m_texts;
    bool m_mine;
    QString m_time;
    class JbAvatar *m_avatar;
};

} // namespace mv
