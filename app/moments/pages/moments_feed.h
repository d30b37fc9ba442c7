#pragma once
// The friends' feed, or one person's posts: a header from the owner (title, camera
// button, posts still being published), then on a lazy list a leading row (the
// cover) and the posts as cards keyed by post ID, and under them the footer ("没有更多了",
// the owner's end line, or the spinner of the next page) or, with no posts, the
// loading, empty or failed block with "重试". F5 reloads.

#include "moments/moment_list.h"
#include "moments/pages/moment_card.h"
#include "ui/toolkit/lazy_list.h"

#include <QPointer>

#include <memory>

class QVBoxLayout;

namespace mv {

class MomentPendingCard;
class MomentTimeTicker;

class MomentsFeed : public MvView, public LazyListSource {
    Q_OBJECT
public:
    struct Inputs {
        // Opens a post (the detail page on the root navigator unless replaced).
        std::function<void(const Moment &)> onOpenPost;
        // The comment input of the cards (see MomentCard::Inputs::input); the
        // comment sheet unless replaced.
        std::function<QCoro::Task<std::optional<QString>>(QWidget *, QString)> input;
    };

    explicit MomentsFeed(QWidget *parent = nullptr);
    ~MomentsFeed() override;

    // Where the posts come from and how the list ends.
    struct Source {
        MomentList::Fetch fetch;
        // The friends' feed: the new-post mark cleared and the cache shown first and
        // written back; otherwise only the first page is fetched.
        bool feed = false;
        std::function<bool(const Moment &)> acceptsCreated; // none: every published post
        QString emptyText; // translated
        // The line at the end of the posts and under the empty or failed block (a
        // person's page); none or empty: "没有更多了" and nothing under the block.
        std::function<QString()> endLine;
        // The person whose page shows the cards and what a tap on that person does.
        QString ownerID;
        std::function<void()> onOwner;
        // My posts still being published, above the posts (the feed and my own page).
        bool pending = false;
    };

    // The account's hub: a new one starts the friends' feed again (none: an empty page).
    void setHub(MomentsHub *hub);
    // The hub and another source: the list starts again.
    void setSource(MomentsHub *hub, Source source);
    // A row above the posts, scrolling with them; rebuilt when the key changes.
    void setLead(const QString &key, std::function<QWidget *()> build);
    // The list's rows again (the end line may have changed).
    void refreshRows() { listChanged(); }
    MomentsHub *hub() const { return m_hub; }
    void setInputs(Inputs inputs) { m_in = std::move(inputs); }
    // A widget shown above the list (owned from now on).
    void setHeader(QWidget *header);

    MomentList *list() const { return m_list.get(); }
    LazyList *view() const { return m_view; }
    // The card shown for a post, when it is built.
    MomentCard *cardOf(const QString &postID) const;
    // The cards of my posts being published, as built, top first.
    QList<MomentPendingCard *> pendingCards() const;
    // The footer's or the state block's text as shown.
    QString footerText() const;

    // LazyListSource
    int rowCount() const override;
    QString rowKey(int index) const override;
    QWidget *buildRow(int index) override;
    void updateRow(QWidget *row, int index) override;
    double estimateRow(int index) const override;

Q_SIGNALS:
    // The names people are shown by changed; the rows are rebuilt, the owner follows.
    void renamed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;
    void showEvent(QShowEvent *event) override;

private:
    void listChanged();
    void namesChanged();
    void refreshLater();
    QWidget *buildFooter();
    QString footerKey() const;
    QString endLine() const;
    int leadRows() const { return m_leadKey.isEmpty() ? 0 : 1; }

    QPointer<MomentsHub> m_hub;
    Inputs m_in;
    Source m_source;
    QString m_leadKey;
    std::function<QWidget *()> m_lead;
    std::unique_ptr<MomentList> m_list;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    LazyList *m_view;
    QStringList m_keys;
    QList<MomentDraftPtr> m_pending; // as listed in m_keys
    QHash<QString, Moment> m_shown;  // the posts as the rows were last given them, by ID
    std::unique_ptr<MomentTimeTicker> m_times; // the built cards' times kept current
};

} // namespace mv
