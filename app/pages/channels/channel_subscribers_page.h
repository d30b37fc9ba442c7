#pragma once
// The owner's pages of who follows a channel: ChannelSubscribersPage ("订阅者 N"), the
// subscribers 50 at a time with the day each joined, where the owner opens a
// subscriber's person page or removes them; and ChannelRemovedPage ("已移出"), the users
// removed from the channel, each of whom the owner may let join again. Both talk to the
// channel service only; the subscribers page reports the total back to its opener.

#include "pages/channels/subscriber_paging.h"
#include "services/channel_info.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPainterPath;
class QVBoxLayout;

namespace mv {

class AuthTextButton;
class ChannelApi;
class JbText;
class LazyList;
class PageBar;

// One slice of a card made of separate rows: the card's background behind the child, the
// top corners rounded on the first slice, the bottom ones on the last, and a divider above
// every slice but the first.
class CardSlice : public QWidget {
    Q_OBJECT
public:
    CardSlice(bool first, bool last, QWidget *child, QWidget *parent = nullptr);
    void setEnds(bool first, bool last);
    bool first() const { return m_first; }
    bool last() const { return m_last; }
    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPainterPath shape() const;
    void clipChild();

    bool m_first;
    bool m_last;
    QWidget *m_child;
};

class ChannelSubscribersPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<ChannelApi> api;
        ChannelInfo channel; // its id, kind and subscriber count
        std::function<void(const ChannelSubscriber &)> onOpen;
        std::function<void(int64_t)> onCount; // after every load and removal
    };
    explicit ChannelSubscribersPage(Inputs in, QWidget *parent = nullptr);
    ~ChannelSubscribersPage() override;

    const SubscriberPaging &paging() const { return m_paging; }
    // The next page, or page 1 afresh with `again` (also F5, in place of a pull).
    QCoro::Task<> load(bool again = false);
    // The row's menu: "查看资料" and "移出频道".
    QCoro::Task<> menu(ChannelSubscriber subscriber, QRectF anchor);
    QCoro::Task<> remove(ChannelSubscriber subscriber);
    QCoro::Task<> openRemoved();

    // For checks: the title, the list (the note, one row per subscriber, the end), the
    // subscriber rows built now, and the end's button once scrolled into view (none when
    // the end has no button).
    QString title() const;
    LazyList *list() const { return m_list; }
    QList<CardSlice *> builtRows() const;
    AuthTextButton *scrollToEndButton();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    class Source;
    void redraw();
    QWidget *buildEnd();
    QWidget *buildRow(qsizetype index);
    // Gives the keys to the subscriber at `index`, else to the end's button, else to the list.
    void focusRow(qsizetype index, Qt::FocusReason reason);

    Inputs m_in;
    SubscriberPaging m_paging;
    PageBar *m_bar = nullptr;
    LazyList *m_list = nullptr;
    std::unique_ptr<Source> m_source;
};

class ChannelRemovedPage : public MvPage {
    Q_OBJECT
public:
    ChannelRemovedPage(std::shared_ptr<ChannelApi> api, QString channelID, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> letBack(ChannelSubscriber user, QString shownName);

    const std::optional<QList<ChannelSubscriber>> &people() const { return m_people; }
    const std::optional<QString> &error() const { return m_error; }
    // The body's line when there is no list ("没有被移出的人", the error), else empty.
    QString bodyLine() const;
    // The "允许再加入" buttons, one per user in order.
    QList<AuthTextButton *> letBackButtons() const { return m_letBack; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();

    std::shared_ptr<ChannelApi> m_api;
    QString m_channelID;
    std::optional<QList<ChannelSubscriber>> m_people;
    std::optional<QString> m_error;
    QVBoxLayout *m_body = nullptr;
    QString m_line;
    QList<AuthTextButton *> m_letBack;
};

} // namespace mv
