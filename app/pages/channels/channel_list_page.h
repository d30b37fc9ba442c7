#pragma once
// ChannelListPage ("频道"): the channels I own or subscribe to, my own first, filtered by
// name as the search field changes. A pick goes to `onPick` when given, else the page
// closes with the channel (as a QVariant). It loads nothing: the opener hands it the list.

#include "services/channel_info.h"
#include "ui/toolkit/navigator.h"

#include <functional>
#include <memory>

namespace mv {

class AuthField;
class AuthTextButton;
class JbText;
class LazyList;

// The channels in the page's order: the ones I own first, then by title, code unit by
// code unit.
QList<ChannelInfo> channelListOrder(QList<ChannelInfo> channels);
// The channels whose shown name holds the query (both trimmed and lower-cased), in their
// order.
QList<ChannelInfo> channelListFilter(const QList<ChannelInfo> &ordered, const QString &query);

class ChannelListPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        QList<ChannelInfo> channels;
        std::function<void(const ChannelInfo &)> onPick;
        std::function<void()> onClose; // none: the back button closes the page
        std::function<void()> onCreate; // none: the plus button is disabled
    };
    explicit ChannelListPage(Inputs in, QWidget *parent = nullptr);
    ~ChannelListPage() override;

    AuthField *searchField() const { return m_search; }
    AuthTextButton *createButton() const { return m_create; }
    // The channel IDs shown now, in order.
    QStringList shownIDs() const;
    bool showsNothingFound() const;
    void pick(const ChannelInfo &channel);
    LazyList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    class Source;
    void refilter();
    void warmRows();

    Inputs m_in;
    QList<ChannelInfo> m_ordered;
    std::unique_ptr<Source> m_source;
    AuthField *m_search = nullptr;
    AuthTextButton *m_create = nullptr;
    LazyList *m_list = nullptr;
    JbText *m_none = nullptr;
};

} // namespace mv
