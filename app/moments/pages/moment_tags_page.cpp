/*
 * Shows the user's friend tags as a list and edits one of them on a second page. MomentTagsPage
 * fetches the tags through the hub and draws its column from m_tags; open() pushes
 * MomentTagEditPage and waits for its answer. Saving or deleting there closes the page with the
 * complete list from the service, which replaces m_tags without another fetch. This work runs in
 * coroutines that outlast a tap, so each one checks its CoGuard after waiting, before it touches
 * the page again.
 */
#include "moments/pages/moment_tags_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <any>

namespace mv {

namespace {

// Shared by the field's maximum length and the counter under it. Both count UTF-16 units, so an
// emoji outside the basic plane takes two of the 20.
constexpr int kNameLimit = 20;

// The label has no parent yet; the layout it is added to gives it one. Its colour is read from
// context at this moment.
QLabel *subText(const QString &text, int px, const QWidget *context)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(uiFont(px));
    label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(context).name()));
    return label;
}

} // namespace

// ---- the list ----

MomentTagsPage::MomentTagsPage(MomentsHub *hub, QWidget *parent) : MomentPlainPage(parent), m_hub(hub)
{
    auto *add = new MomentTextButton(L(QStringLiteral("新建")), [this] { startDetached(open(std::nullopt)); });
    add->setLabel(add->text());
    m_column = pageColumn(L(QStringLiteral("标签")), add, QMargins(0, 8, 0, 16), 0);
    // Draws the busy sign, since m_loading starts as true; load() draws the column again once the
    // answer is in.
    rebuild();
    startDetached(load());
}

QCoro::Task<void> MomentTagsPage::load()
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    try {
        const QList<MomentTag> tags = co_await m_hub->api().tags();
        if (alive)
            m_tags = tags;
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
    if (!alive)
        co_return;
    // Reached after a failure too, so the busy sign goes away either way and the column shows
    // whatever m_tags holds.
    m_loading = false;
    rebuild();
}

QCoro::Task<void> MomentTagsPage::open(std::optional<MomentTag> tag)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_hub)
        co_return;
    CoGuard alive(this);
    RouteResult<std::any> result = nav->push<std::any>(new MomentTagEditPage(m_hub, std::move(tag)),
                                                       RouteOptions::page(QStringLiteral("moments/tag")));
    const std::optional<std::any> answer = co_await result;
    if (!alive || !answer)
        co_return;
    // any_cast on a pointer gives null for any other type, so only an answer of exactly
    // QList<MomentTag> replaces the list.
    if (const auto *tags = std::any_cast<QList<MomentTag>>(&*answer)) {
        m_tags = *tags;
        rebuild();
    }
}

// Empties the column and builds one of three states: busy, a hint for an empty list, or one row
// per tag. m_titles is cleared first, so it holds titles in the third state only.
void MomentTagsPage::rebuild()
{
    clearRows(m_column);
    m_titles.clear();
    if (m_loading) {
        m_column->addSpacing(48);
        m_column->addWidget(new MomentBusy, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    if (m_tags.isEmpty()) {
        auto *text = subText(L(QStringLiteral("还没有标签。点右上角「新建」，把朋友分组，发朋友圈时可以按标签选择谁能看。")), 15, this);
        text->setAlignment(Qt::AlignCenter);
        text->setContentsMargins(24, 48, 24, 16);
        m_column->addWidget(text);
        m_column->addStretch(1);
        return;
    }
    QList<QWidget *> rows;
    QPointer<MomentTagsPage> self(this);
    for (const MomentTag &tag : m_tags) {
        QStringList names;
        for (const MomentPerson &p : tag.members)
            names << (m_hub ? m_hub->name(p) : p.nickname);
        JbRowOptions o;
        // A tag 同事 with the members 甲 and 乙 reads "同事 (2)", with "甲、乙" below it.
        o.title = tag.name + QStringLiteral(" (") + QString::number(tag.members.size()) + QLatin1Char(')');
        o.subtitle = names.join(QStringLiteral("、"));
        // The row keeps its own copy of the tag, because m_tags is replaced when an answer
        // arrives.
        o.onTap = [self, tag] {
            if (self)
                startDetached(self->open(tag));
        };
        m_titles << o.title;
        rows << new JbRow(o);
    }
    m_column->addWidget(new JbGroup(rows, QString(), 16));
    m_column->addStretch(1);
}



// ---- one tag ----

MomentTagEditPage::MomentTagEditPage(MomentsHub *hub, std::optional<MomentTag> tag, QWidget *parent)
    : MomentPlainPage(parent), m_hub(hub), m_tag(std::move(tag))
{
    confirm = [](QWidget *context, QString title) {
        return showJbConfirm(context, std::move(title), L(QStringLiteral("只删除标签，不会影响好友关系。")),
                             L(QStringLiteral("删除")), QString(), true);
    };
    // Only the ids are edited. m_tag keeps the members as they were loaded, where label() looks
    // for their names, and nothing reaches the service before save().
    if (m_tag)
        for (const MomentPerson &p : m_tag->members)
            m_members << p.userID;
    m_save = new MomentTextButton(L(QStringLiteral("保存")), [this] { startDetached(save()); });
    m_save->setLabel(m_save->text());
    QVBoxLayout *l = pageColumn(m_tag ? L(QStringLiteral("编辑标签")) : L(QStringLiteral("新建标签")), m_save,
                                QMargins(16, 12, 16, 16), 8);
    l->addWidget(subText(L(QStringLiteral("标签名字")), 14, this));
    m_name = new QLineEdit(m_tag ? m_tag->name : QString());
    m_name->setMaxLength(kNameLimit);
    m_name->setAccessibleName(L(QStringLiteral("标签名字")));
    m_name->setFont(uiFont(16));
    const bool dark = Jb::darkOf(this);
    m_name->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:8px}")
                              .arg(dark ? QStringLiteral("#1B2A44") : QStringLiteral("#FFFFFF"),
                                   Jb::ink(dark).name(), Jb::line(dark).name()));
    l->addWidget(m_name);
    m_count = subText(QString(), 12, this);
    m_count->setAlignment(Qt::AlignRight);
    l->addWidget(m_count);
    auto showCount = [this] { m_count->setText(QStringLiteral("%1/%2").arg(m_name->text().size()).arg(kNameLimit)); };
    connect(m_name, &QLineEdit::textChanged, this, showCount);
    // The text given to the field's constructor came before the connection, so the count is
    // written once by hand: 家人 gives 2/20.
    showCount();

    auto *membersRow = new QHBoxLayout;
    m_membersTitle = subText(QString(), 14, this);
    membersRow->addWidget(m_membersTitle, 1);
    auto *add = new MomentTextButton(QStringLiteral("+ ") + L(QStringLiteral("添加成员")), [this] { startDetached(pick()); });
    add->setLabel(L(QStringLiteral("添加成员")));
    membersRow->addWidget(add);
    l->addLayout(membersRow);
    m_chips = new QWidget;
    new FlowLayout(m_chips, 8, 8);
    l->addWidget(m_chips);
    if (m_tag) {
        // The this-> is needed: inside the lambda the local variable remove hides the method of
        // that name.
        auto *remove = new MomentTextButton(L(QStringLiteral("删除标签")), [this] { startDetached(this->remove()); },
                                            Jb::danger());
        remove->setLabel(remove->text());
        l->addSpacing(16);
        l->addWidget(remove, 0, Qt::AlignHCenter);
    }
    l->addStretch(1);
    rebuildMembers();
}

QWidget *MomentTagEditPage::initialFocus()
{
    return m_tag ? nullptr : m_name;
}

// Finds the member in the tag as it was loaded, to give the hub a full record. Someone picked
// since then is not in it, so the hub gets a record with only the id filled in.
QString MomentTagEditPage::label(const QString &userID) const
{
    MomentPerson person;
    person.userID = userID;
    if (m_tag)
        for (const MomentPerson &p : m_tag->members)
            if (p.userID == userID)
                person = p;
    return m_hub ? m_hub->name(person) : person.nickname;
}

void MomentTagEditPage::setMembers(QStringList members)
{
    m_members = std::move(members);
    rebuildMembers();
}

// Builds all chips anew from m_members, so the count in the title, the chips and the list stay in
// step. Changes to the members go through setMembers() for this reason.
void MomentTagEditPage::rebuildMembers()
{
    m_membersTitle->setText(L(QStringLiteral("成员（%s）"), m_members.size()));
    clearRows(m_chips->layout());
    QPointer<MomentTagEditPage> self(this);
    for (const QString &id : m_members) {
        auto *chip = new QWidget;
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(12, 2, 4, 2);
        auto *name = new QLabel(label(id));
        // A name with markup in it is shown as typed instead of being rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(uiFont(14));
        name->setStyleSheet(QStringLiteral("color:%1").arg(Jb::ink(this).name()));
        h->addWidget(name);
        auto *drop = new MomentTextButton(QStringLiteral("×"), [self, id] {
            if (!self)
                return;
            QStringList next = self->m_members;
            next.removeAll(id);
            self->setMembers(next);
        });
        // The × is the same on each chip, so the label adds whom it removes.
        drop->setLabel(L(QStringLiteral("移除")) + QLatin1Char(' ') + name->text());
        h->addWidget(drop);
        h->addStretch(1);
        chip->setStyleSheet(QStringLiteral("background:%1;border-radius:14px").arg(Jb::field(this).name()));
        m_chips->layout()->addWidget(chip);
        chip->show();
    }
}

// Sends the name and the members in one call. m_saving stops a second call while the first is
// waiting, and is reset on failure only, because success closes the page.
QCoro::Task<void> MomentTagEditPage::save()
{
    if (m_saving || !m_hub)
        co_return;
    // Blanks around the name are dropped. A name of blanks alone stops below, before the page is
    // marked as saving.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        showCenterToast(this, L(QStringLiteral("先给标签起个名字")));
        co_return;
    }
    m_saving = true;
    m_save->setEnabled(false);
    CoGuard alive(this);
    try {
        // These copies live in the coroutine, so they stay valid if the page is destroyed during
        // the call. A new tag has no id to send.
        const QString id = m_tag ? m_tag->id : QString();
        const QStringList members = m_members;
        const QList<MomentTag> tags = co_await m_hub->api().saveTag(id, members, name);
        if (alive)
            close(tags);
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        showCenterToast(this, e.message);
        m_saving = false;
        m_save->setEnabled(true);
    }
}

QCoro::Task<void> MomentTagEditPage::remove()
{
    if (!m_tag || !m_hub)
        co_return;
    CoGuard alive(this);
    const QString title = L(QStringLiteral("删除标签「%s」？"), m_tag->name);
    const bool sure = co_await confirm(this, title);
    // The hub is checked again because it may have gone while the question was open.
    if (!alive || !sure || !m_hub)
        co_return;
    try {
        const QString id = m_tag->id;
        const QList<MomentTag> tags = co_await m_hub->api().deleteTag(id);
        if (alive)
            close(tags);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
}

QCoro::Task<void> MomentTagEditPage::pick()
{
    if (!m_hub)
        co_return;
    CoGuard alive(this);
    const std::optional<QStringList> picked =
        co_await pickMomentFriends(this, *m_hub, L(QStringLiteral("选择成员")), m_members);
    // The answer is the whole new selection, not an addition; without one the members stay as they
    // are.
    if (alive && picked)
        setMembers(*picked);
}

void MomentTagEditPage::mousePressEvent(QMouseEvent *event)
{
    // A press that reaches the page itself takes the keyboard away from the name field.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    MomentPlainPage::mousePressEvent(event);
}



} // namespace mv
