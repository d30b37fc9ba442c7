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

QList<SearchRow> MessageSearchFlow::chatSearchBelow() const
{
    QList<SearchRow> rows;
    const QString text = m_home.listSearchText().text().trimmed();
    if (text.isEmpty())
        return rows;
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

    const QList<MessageHit> shown = visibleHits(m_hits);
    const QString me = m_home.myID();
    for (const MessageHit &hit : shown) {
        const ThreadPtr thread = hitThread(hit);
        if (!thread)
            continue;
        const bool saved = !thread->isGroup && thread->id == me;
        MessageHitTile::Inputs in;
        in.title = saved ? L(QStringLiteral("收藏夹")) : shownNickname(thread->title);
        if (hit.sendID == me)
            in.sender = saved ? QString() : L(QStringLiteral("我"));
        else if (thread->isGroup)
            in.sender = m_home.rules().nameOf(hit.sendID);
        in.line = hit.line();
        in.query = text;
        in.time = m_home.clock(hit.sendTime);
        const QString face = thread->face;
        const std::optional<QColor> colour = thread->color >= 0 && thread->color <= 6
                                                 ? std::optional(Jb::avatarColors().at(thread->color))
                                                 : std::nullopt;
        // The query is part of the key: a row marks the text it was built for.
        const QString key = QStringLiteral("search:hit:") + text + QLatin1Char('\n') + hit.clientMsgID;
        rows.append({key, [home, hit, in, saved, face, colour, key]() -> QWidget * {
                         MessageHitTile::Inputs tile = in;
                         if (saved)
                             tile.leading = new SearchIconCircle(JbIcon::Bookmark);
                         else
                             tile.leading = new JbAvatar(in.title, kHitAvatarRadius, face, colour);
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

    if (!m_busy && shown.isEmpty() && m_query == text)
        rows.append({QStringLiteral("search:empty"),
                     []() -> QWidget * { return new SearchNote(L(QStringLiteral("没有找到相关消息"))); }, {}});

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
