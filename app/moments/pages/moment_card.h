#pragma once
// One post in the friends' feed, on a person's moments page or alone on the detail
// page: author, text, media, link, the footer with its menus, and the likes and
// comments. The card never changes a post before the service answers: a like, a
// comment or a reply comes back as the whole post, which the card shows and
// announces through the hub so every list holding the post follows.
//
// deleteMoment and reportMoment are the two confirmations acting on a whole post
// or comment, shared with the detail page's menu.

#include "moments/moments_hub.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace mv {

class MomentText;
class MomentMedia;
class MomentLinkCard;
class MomentTextButton;
class JbFocusPressable;
class JbText;

// Asks, deletes and announces the removal; true only when the service confirmed.
QCoro::Task<bool> deleteMoment(QWidget *context, MomentsHub &hub, Moment post);
// Asks for a reason and reports the post, or the comment when one is given.
QCoro::Task<void> reportMoment(QWidget *context, MomentsHub &hub, Moment post,
                               std::optional<MomentComment> comment = std::nullopt);

class MomentCard : public MvView {
    Q_OBJECT
public:
    struct Inputs {
        MomentsHub *hub = nullptr;
        Moment post;
        bool detail = false; // alone on the detail page: no folding, no tap to open
        std::function<void()> onOpen;
        QString ownerID; // whose moments page shows the card; empty for none
        std::function<void()> onOwner;
        // The comment input (hint in, trimmed text out). None: the comment sheet is
        // not there yet, and commenting does nothing.
        std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString hint)> input;
        // Closes the detail page after a confirmed delete; none: pop the route.
        std::function<void()> onDeleted;
    };

    explicit MomentCard(Inputs inputs, QWidget *parent = nullptr);

    const Moment &post() const { return m_post; }
    // The owner passes another post (after a reload or a change from the hub).
    void setPost(const Moment &post);
    // The relative time under the post read again from the clock.
    void refreshTime();
    bool liking() const { return m_liking; }

    // ---- what the controls run ----
    QCoro::Task<void> like();
    QCoro::Task<void> comment(std::optional<MomentComment> replyTo = std::nullopt);
    QCoro::Task<void> tapComment(MomentComment comment, QRectF anchor);
    QCoro::Task<void> commentMenu(MomentComment comment, QRectF anchor);
    QCoro::Task<void> more();
    QCoro::Task<void> remove();
    QCoro::Task<void> report(std::optional<MomentComment> comment = std::nullopt);
    void forward();
    void person(const QString &userID);
    // Shows the service's answer and announces it (only while the card is shown).
    void apply(const Moment &post);
    void toast(const QString &text);

    // ---- for checks ----
    MomentText *textView() const { return m_text; }
    MomentMedia *mediaView() const { return m_media; }
    MomentLinkCard *linkCard() const { return m_link; }
    JbFocusPressable *moreButton() const { return m_more; }
    QWidget *interactionsBox() const { return m_box; }
    bool hasHairline() const { return m_hairline != nullptr; }
    QString likesLine() const;
    QStringList commentLines() const;
    QString mentionsLine() const;
    QList<JbFocusPressable *> commentRows() const { return m_commentRows; }
    QString timeLine() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A card made before the language was chosen (or before it changed) remakes its
    // texts in the new one.
    void envChanged(int changes) override;

private:
    void rebuild();
    void buildInteractions(QVBoxLayout *column);
    QString nameOf(const MomentPerson &person) const;
    void launch(QCoro::Task<void> task);

    Inputs m_in;
    Moment m_post;
    bool m_liking = false;
    QVBoxLayout *m_column = nullptr;
    MomentText *m_text = nullptr;
    MomentMedia *m_media = nullptr;
    MomentLinkCard *m_link = nullptr;
    JbFocusPressable *m_more = nullptr;
    QWidget *m_box = nullptr;
    QWidget *m_hairline = nullptr;
    QWidget *m_likes = nullptr;
    QString m_likesText;
    JbText *m_mentions = nullptr;
    MomentTextButton *m_time = nullptr;
    QList<JbFocusPressable *> m_commentRows;
    QStringList m_commentTexts;
};

} // namespace mv
