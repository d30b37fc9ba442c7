// The message search's result block under the chat list.

#include "home/message_search_flow.h"

#include "core/detached.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "services/person.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_style.h"

#include <QPointer>

namespace mv {

namespace {

constexpr double kHitAvatarRadius = 22;
constexpr int kEndSpace = 24;

} // namespace

// Each row is a key, a builder and a refresher that may be empty. The builders run after this
// const method has returned, so they capture values and a guarded pointer rather than reading the
// members directly; only the choice of rows is settled here.
QList<SearchRow> MessageSearchFlow::chatSearchBelow() const
{
    QList<SearchRow> rows;
    // Trimmed just as textChanged and findMessages trim it, so that the comparison with m_query
    // further down is between like texts.
    const QString text = m_home.listSearchText().text().trimmed();
    if (text.isEmpty())
        return rows;
    // Becomes null when the page is destroyed, which is why each closure that uses it tests it
    // first.
    const QPointer<HomePageState> home = &m_home;

    if (looksLikeUserID(text)) {
        const QString key = QStringLiteral("search:id:") + text;
        rows.append({key, [home, text, key]() -> QWidget * {
                         auto *row = new SearchActionRow(JbIcon::Search, L(QStringLiteral("按 ID 查找用户「%s」"), text),
                                                         [home, text] {
                                                             if (home && home->messageSearch().findUser)
                                                                 home->messageSearch().findUser(text);
                                                         });
                         tagSearchRow(row, key);
                         return row;
                     },
                     {}});
    }

    // The key stays the same for every text, so the band can outlive a change of search; the
    // second closure finds the spinner inside it and sets its visibility from the current busy
    // state.
    rows.append({QStringLiteral("search:band"),
                  [home]() -> QWidget * {
                      auto *spinner = new SearchSpinner;
                      spinner->setVisible(home && home->messageSearch().busy());
                      return new SearchSection(L(QStringLiteral("消息")), spinner);
                  },
                  [home](QWidget *band) {
                      if (auto *spinner = band->findChild<SearchSpinner *>())
                          spinner->setVisible(home && home->messageSearch().busy());
                  }});

    // Which hits still show is read again on every build: a chat left, erased, blocked or
    // wiped since the search takes its hits away.
    const HitScope scope = this->scope();
    // Counts the rows added, not m_hits: when every hit is filtered out, the empty line still
    // appears.
    int shown = 0;
    for (const MessageHit &hit : m_hits) {
        // The mv:: is needed, since the member hitThread would hide the free function here.
        // Passing the scope made above also avoids building a new one for each hit.
        const ThreadPtr thread = mv::hitThread(scope, hit);
        if (!thread || thread->hidden)
            continue;
        ++shown;
        // The row's texts are made when the list builds the row (only rows near the view
        // are built), from the thread as it is then.
        const QString key = QStringLiteral("search:hit:") + text + QLatin1Char('\n') + hit.clientMsgID;
        rows.append({key, [home, hit, thread, text, key]() -> QWidget * {
                         if (!home)
                             return new QWidget;
                         const QString me = home->myID();
                         // A direct chat whose peer is the user's own ID: it gets the bookmark
                         // icon, a fixed title and no sender for own messages.
                         const bool saved = !thread->isGroup && thread->id == me;
                         MessageHitTile::Inputs tile;
                         tile.title = saved ? L(QStringLiteral("收藏夹")) : shownNickname(thread->title);
                         // In a direct chat a message from the peer leaves the sender unset,
                         // because the title already names that person.
                         if (hit.sendID == me)
                             tile.sender = saved ? QString() : L(QStringLiteral("我"));
                         else if (thread->isGroup)
                             tile.sender = home->rules().nameOf(hit.sendID);
                         tile.line = hit.line();
                         tile.query = text;
                         tile.time = home->clock(hit.sendTime);
                         if (saved) {
                             tile.leading = new SearchIconCircle(JbIcon::Bookmark);
                         } else {
                             // The range test guards at(), which must not be given an index
                             // outside the list: -1 or 7 passes no colour to the avatar.
                             const std::optional<QColor> colour =
                                 thread->color >= 0 && thread->color <= 6
                                     ? std::optional(Jb::avatarColors().at(thread->color))
                                     : std::nullopt;
                             tile.leading = new JbAvatar(tile.title, kHitAvatarRadius, thread->face, colour);
                         }
                         tile.onTap = [home, hit] {
                             if (home)
                                 startDetached(home->messageSearch().openHit(hit));
                         };
                         auto *row = new MessageHitTile(std::move(tile));
                         tagSearchRow(row, key);
                         return row;
                     },
                     {}});
    }

    // During the typing pause m_query still holds the previous search. With "ab" searched and
    // "abc" just typed, the two differ, so "nothing found" is not shown for a text that has not
    // been searched yet.
    if (!m_busy && shown == 0 && m_query == text)
        rows.append({QStringLiteral("search:empty"),
                     []() -> QWidget * { return new SearchNote(L(QStringLiteral("没有找到相关消息"))); }, {}});

    // Hidden while a search runs, so this row cannot start a second request for a page already on
    // its way. Passing true makes findMessages keep the present hits and add older ones.
    if (m_more && !m_busy) {
        const QString key = QStringLiteral("search:more");
        rows.append({key, [home, text, key]() -> QWidget * {
                         auto *row = new SearchActionRow(L(QStringLiteral("加载更多")), [home, text] {
                             if (home)
                                 startDetached(home->messageSearch().findMessages(text, true));
                         });
                         tagSearchRow(row, key);
                         return row;
                     },
                     {}});
    }

    rows.append({QStringLiteral("search:end"), []() -> QWidget * {
                     auto *space = new QWidget;
                     space->setFixedHeight(dpi(kEndSpace));
                     return space;
                 },
                 {}});
    return rows;
}

} // namespace mv
