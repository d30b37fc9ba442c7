/*
 * Two pages that show and change the user's post visibility settings, both working on the settings
 * held by the hub. Each starts from the hub's cached copy if there is one, asks for the settings
 * again, and redraws from the answer. A change travels as a small JSON object through save(), and
 * the settings that come back replace what is shown, so nothing on screen moves before the service
 * has answered. The first page opens the second for one of its two lists and rereads the hub's
 * cache when that page closes.
 */
#include "moments/pages/moments_privacy_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "moments/moment_labels.h"
#include "moments/moment_page_rules.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_tags_page.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <any>

namespace mv {

namespace {

// The drawn switch at the end of the strangers row (the row takes the taps).
class SwitchMark : public QWidget {
public:
    // The state is fixed at construction; a changed setting gets a new mark when the page rebuilds
    // its rows.
    explicit SwitchMark(bool on) : m_on(on)
    {
        setFixedSize(44, 26);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return QSize(44, 26); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? Jb::accent(this) : Jb::line(this));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        p.setBrush(Qt::white);
        const double d = track.height() - 4;
        // The track is 42 by 24 after the 1 pixel inset, so the knob is 20 wide. Off it spans x 3
        // to 23, on it spans 21 to 41, with a gap of 2 to the track's edge either way.
        p.drawEllipse(QRectF(m_on ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d));
    }

private:
    bool m_on;
};

QLabel *centredText(const QString &text, const QWidget *context)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(uiFont(15));
    label->setContentsMargins(24, 48, 24, 16);
    label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(context).name()));
    return label;
}

// These strings are sent to the service as they stand, and their order is the order of the choice
// sheet. The shown words come from momentRangeLabel().
QStringList rangeValues()
{
    return {QStringLiteral("all"), QStringLiteral("6m"), QStringLiteral("1m"), QStringLiteral("3d")};
}

} // namespace

// ---- the privacy page ----

MomentsPrivacyPage::MomentsPrivacyPage(MomentsHub *hub, QWidget *parent) : MomentPlainPage(parent), m_hub(hub)
{
    m_column = pageColumn(L(QStringLiteral("朋友圈设置")), nullptr, QMargins(0, 8, 0, 16), 16);
    // With cached settings the rows are there at once; without them rebuild() shows the busy sign
    // until load() ends.
    if (hub)
        m_prefs = hub->cachedPrefs();
    rebuild();
    startDetached(load());
}

QCoro::Task<void> MomentsPrivacyPage::load()
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    try {
        const MomentPrefs prefs = co_await m_hub->prefs(true);
        if (!alive)
            co_return;
        m_prefs = prefs;
        m_error.reset();
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        // m_prefs is kept, so after a failed refresh the page goes on showing the settings it had.
        // The message is drawn only when there are none.
        m_error = e.message;
    }
    rebuild();
}

QCoro::Task<void> MomentsPrivacyPage::save(json::object changes)
{
    // One change at a time: a second one made during the wait is dropped, not queued. The rows
    // read m_saving as well, to avoid offering a choice that would be lost here.
    if (m_saving || !m_hub)
        co_return;
    m_saving = true;
    CoGuard alive(this);
    try {
        const MomentPrefs prefs = co_await m_hub->setPrefs(std::move(changes));
        // The answer replaces the whole copy, including fields this change did not name.
        if (alive)
            m_prefs = prefs;
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
    if (!alive)
        co_return;
    // Reached after a failure too, so the page can save again and the rows show the unchanged
    // settings.
    m_saving = false;
    rebuild();
}

void MomentsPrivacyPage::toggleStrangers()
{
    // Without settings there is no shown value to turn round. With strangers shown as true, the
    // object sent is {"strangers": false}.
    if (m_saving || !m_prefs)
        return;
    json::object changes;
    changes["strangers"] = !m_prefs->strangers;
    startDetached(save(std::move(changes)));
}

QCoro::Task<void> MomentsPrivacyPage::pickRange()
{
    const QString current = m_prefs ? m_prefs->range : QStringLiteral("all");
    QList<JbChoice<QString>> choices;
    for (const QString &value : rangeValues()) {
        const QString label = momentRangeLabel(value);
        // The tick is part of the label alone; the value handed back stays clean. If the current
        // range is "1m", its row reads "✓ " and the label, and picking it still gives "1m".
        choices.append({value, value == current ? QStringLiteral("✓ ") + label : label});
    }
    CoGuard alive(this);
    const std::optional<QString> picked =
        co_await showJbChoices<QString>(this, choices, L(QStringLiteral("允许朋友查看朋友圈的范围")),
                                        L(QStringLiteral("对所有人生效，你自己始终能看到全部。")));
    // No choice made means nothing is sent.
    if (!alive || !picked)
        co_return;
    co_await chooseRange(*picked);
}

// The range is taken by value, since a reference could dangle while the coroutine waits.
QCoro::Task<void> MomentsPrivacyPage::chooseRange(QString range)
{
    // Before the settings are known "all" counts as the current range, here as in pickRange(), so
    // choosing it then sends nothing.
    const QString current = m_prefs ? m_prefs->range : QStringLiteral("all");
    if (range == current)
        co_return;
    json::object changes;
    changes["range"] = range.toStdString();
    co_await save(std::move(changes));
}

QCoro::Task<void> MomentsPrivacyPage::openList(QString kind)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_hub)
        co_return;
    CoGuard alive(this);
    // The pushed page hands back nothing of use; waiting for its result only tells when it has
    // closed.
    RouteResult<std::any> result =
        nav->push<std::any>(new MomentPeoplePage(m_hub, kind), RouteOptions::page(QStringLiteral("moments/people")));
    (void)co_await result;
    // The list page may stay open for long, so both this page and the hub are checked again.
    if (!alive || !m_hub)
        co_return;
    // Takes over what the hub holds now, so the counts on the two list rows follow edits made
    // there. With no cached copy the old settings stay.
    if (m_hub->cachedPrefs())
        m_prefs = m_hub->cachedPrefs();
    rebuild();
}

void MomentsPrivacyPage::openTags()
{
    if (Navigator *nav = Navigator::of(this); nav && m_hub)
        nav->push(new MomentTagsPage(m_hub), RouteOptions::page(QStringLiteral("moments/tags")));
}

void MomentsPrivacyPage::rebuild()
{
    clearRows(m_column);
    // row() below appends to this list, so it must start empty or the old lines would pile up.
    m_lines.clear();
    if (!m_prefs) {
        if (m_error) {
            m_column->addWidget(centredText(*m_error, this));
            // m_error is not cleared when a retry starts, so the message stays until an answer
            // replaces it.
            auto *retry = new MomentTextButton(L(QStringLiteral("重试")), [this] { startDetached(load()); });
            retry->setLabel(retry->text());
            m_column->addWidget(retry, 0, Qt::AlignHCenter);
        } else {
            m_column->addSpacing(48);
            m_column->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        }
        m_column->addStretch(1);
        return;
    }
    // A reference into m_prefs, good for this call only. The tap callbacks run later and therefore
    // capture self, not prefs.
    const MomentPrefs &prefs = *m_prefs;
    QPointer<MomentsPrivacyPage> self(this);
    auto row = [&](const QString &title, const QString &subtitle, const QString &detail, std::function<void()> tap,
                   QWidget *trailing = nullptr) {
        JbRowOptions o;
        o.title = title;
        o.subtitle = subtitle;
        o.value = detail;
        o.trailing = trailing;
        o.onTap = std::move(tap);
        // Three blocked people give the title followed by "|3"; an empty list gives the title and
        // a bare "|", as count() leaves out the zero.
        m_lines << title + QLatin1Char('|') + detail;
        return new JbRow(o);
    };
    auto count = [](const QList<MomentPerson> &list) { return list.isEmpty() ? QString() : QString::number(list.size()); };
    m_column->addWidget(new JbGroup(
        {row(L(QStringLiteral("不让他（她）看")), L(QStringLiteral("这些朋友看不到你的朋友圈")), count(prefs.block),
             [self] {
                 if (self)
                     startDetached(self->openList(QStringLiteral("block")));
             }),
         row(L(QStringLiteral("不看他（她）")), L(QStringLiteral("他们的朋友圈不会出现在你的朋友圈里")), count(prefs.mute),
             [self] {
                 if (self)
                     startDetached(self->openList(QStringLiteral("mute")));
             })},
        QString(), 16));
    m_column->addWidget(new JbGroup(
        {row(L(QStringLiteral("允许朋友查看朋友圈的范围")), QString(), momentRangeLabel(prefs.range),
             [self] {
                 // Checked before the sheet opens, because a range picked during a save would be
                 // dropped by save(). toggleStrangers() makes the same check itself.
                 if (self && !self->m_saving)
                     startDetached(self->pickRange());
             }),
         row(L(QStringLiteral("允许陌生人查看十条朋友圈")), L(QStringLiteral("不是朋友的人，只能看到你公开的最近十条")),
             QString(),
             [self] {
                 if (self)
                     self->toggleStrangers();
             },
             new SwitchMark(prefs.strangers))},
        QString(), 16));
    m_column->addWidget(new JbGroup({row(L(QStringLiteral("标签")), L(QStringLiteral("发朋友圈时，可以按标签选择谁能看")),
                                         QString(),
                                         [self] {
                                             if (self)
                                                 self->openTags();
                                         })},
                                    QString(), 16));
    m_column->addStretch(1);
}



// ---- a people list ----

MomentPeoplePage::MomentPeoplePage(MomentsHub *hub, QString kind, QWidget *parent)
    : MomentPlainPage(parent), m_hub(hub), m_kind(std::move(kind))
{
    // block() reads m_kind, which the initialiser list has already set. A kind other than "block"
    // is handled as the mute list.
    const QString title = block() ? L(QStringLiteral("不让他（她）看")) : L(QStringLiteral("不看他（她）"));
    auto *add = new MomentTextButton(L(QStringLiteral("添加")), [this] { startDetached(edit()); });
    add->setLabel(add->text());
    m_column = pageColumn(title, add, QMargins(0, 8, 0, 16), 0);
    if (hub && hub->cachedPrefs()) {
        m_people = block() ? hub->cachedPrefs()->block : hub->cachedPrefs()->mute;
        // A cached list counts as loaded even when it is empty, so the page shows the empty text
        // and not the busy sign.
        m_loading = false;
    }
    rebuild();
    startDetached(load());
}

QString MomentPeoplePage::emptyText() const
{
    return block() ? L(QStringLiteral("还没有人。点右上角「添加」，选中的朋友就看不到你的朋友圈。"))
                   : L(QStringLiteral("还没有人。点右上角「添加」，选中朋友的朋友圈不会出现在你的朋友圈里。"));
}

void MomentPeoplePage::showPrefs(const MomentPrefs &prefs)
{
    // Both lists come in each answer; the page keeps the one it edits.
    m_people = block() ? prefs.block : prefs.mute;
}

QCoro::Task<void> MomentPeoplePage::load()
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    try {
        const MomentPrefs prefs = co_await m_hub->prefs(true);
        if (alive)
            showPrefs(prefs);
    } catch (const ChatApiException &e) {
        // The people already shown stay, and the busy sign goes in either case below.
        if (alive)
            showCenterToast(this, e.message);
    }
    if (!alive)
        co_return;
    m_loading = false;
    rebuild();
}

QCoro::Task<void> MomentPeoplePage::save(json::object changes)
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    try {
        const MomentPrefs prefs = co_await m_hub->setPrefs(std::move(changes));
        if (!alive)
            co_return;
        // Rows change only here, after the service has accepted the change; on a failure the toast
        // appears and the list stays as it was.
        showPrefs(prefs);
        rebuild();
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
}

QCoro::Task<void> MomentPeoplePage::edit()
{
    if (!m_hub)
        co_return;
    QStringList ids;
    // The people already on the list go to the picker along with its title.
    for (const MomentPerson &p : m_people)
        ids << p.userID;
    const QString title = block() ? L(QStringLiteral("不让他（她）看")) : L(QStringLiteral("不看他（她）"));
    CoGuard alive(this);
    const std::optional<QStringList> picked = co_await pickMomentFriends(this, *m_hub, title, ids);
    // Leaving the picker without an answer sends nothing, while an answer with nobody in it is
    // still sent on.
    if (alive && picked)
        co_await savePicked(*picked);
}

QCoro::Task<void> MomentPeoplePage::savePicked(QStringList picked)
{
    QStringList friendIDs;
    // The friends callback may be unset; the friend list is then empty.
    if (m_hub && m_hub->inputs().friends)
        for (const Person &p : m_hub->inputs().friends())
            friendIDs << p.userID;
    // The picked list alone is not enough, since people on the list who are no longer friends must
    // be kept. With friend A and non-friend X listed, picking just B sends B and X.
    const QStringList sent = momentPeopleAfterPick(m_people, picked, friendIDs);
    json::array list;
    for (const QString &id : sent)
        list.emplace_back(json::string(id.toStdString()));
    json::object changes;
    // The whole list goes under the key, unlike remove(), which names one person.
    changes[block() ? "block" : "mute"] = std::move(list);
    co_await save(std::move(changes));
}

QCoro::Task<void> MomentPeoplePage::remove(QString userID)
{
    json::object changes;
    // The key is built from the kind: on the block page, removing u1 sends {"blockDel": "u1"}.
    changes[(m_kind + QStringLiteral("Del")).toStdString()] = userID.toStdString();
    co_await save(std::move(changes));
}

void MomentPeoplePage::rebuild()
{
    clearRows(m_column);
    if (m_loading) {
        m_column->addSpacing(48);
        m_column->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (m_people.isEmpty()) {
        m_column->addWidget(centredText(emptyText(), this));
        m_column->addStretch(1);
        return;
    }
    QList<QWidget *> rows;
    QPointer<MomentPeoplePage> self(this);
    for (const MomentPerson &person : m_people) {
        // The hub decides the shown name; the person's own nickname serves when the hub is gone.
        const QString name = m_hub ? m_hub->name(person) : person.nickname;
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 8, 12, 8);
        h->setSpacing(12);
        h->addWidget(new JbAvatar(name, 20, person.faceURL));
        auto *label = new QLabel(name);
        label->setFont(uiFont(16));
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::ink(this).name()));
        h->addWidget(label, 1);
        // The ID is copied because a save replaces m_people and these rows. The local button hides
        // the method of the same name, so the callback reaches it through self.
        auto *remove = new MomentTextButton(L(QStringLiteral("移除")), [self, id = person.userID] {
            if (self)
                startDetached(self->remove(id));
        }, Jb::danger());
        // The name is added to the label so that the buttons of different rows can be told apart.
        remove->setLabel(L(QStringLiteral("移除")) + QLatin1Char(' ') + name);
        h->addWidget(remove);
        rows << row;
    }
    m_column->addWidget(new JbGroup(rows, QString(), 68));
    m_column->addStretch(1);
}



} // namespace mv
