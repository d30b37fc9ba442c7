/*
 * Lets the user choose who may see a post. The choice lives in m_state and the rows only picture
 * it: a tap on an option or tag, the friend picker's answer or a fresh tag list changes m_state
 * first, then calls rebuild(), which makes the column again. The page is shown before its tags are
 * there, and loadTags() adds them when the service answers. The coroutines guard the page, since
 * it can close while they wait, and done() closes it with the state's result.
 */
#include "moments/pages/moment_audience_page.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_friend_picker.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_tags_page.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

namespace {

// One visibility as UTF-8 literals. value is the key that m_state holds and rebuild() compares;
// title and subtitle are only shown.
struct Option {
    const char *value;
    const char *title;
    const char *subtitle;
};

// The order here is the order on the page. rebuild() knows the last entry by its address, to leave
// out its divider, and tests for include and exclude by key, so a new option that takes friends
// must be added to that test too.
const Option kOptions[] = {
    {"public", "公开", "所有朋友可见"},
    {"private", "私密", "仅自己可见"},
    {"include", "部分可见", "选中的朋友可见"},
    {"exclude", "不给谁看", "选中的朋友不可见"},
};

// One option: a radio mark, its title and subtitle, and the divider (indented 52)
// that parts it from the next option.
class OptionRow : public MvPressable {
public:
    OptionRow(const Option &o, bool checked, bool divider, std::function<void()> tap) :
        MvPressable(std::move(tap)), m_title(L(QString::fromUtf8(o.title))),
        m_subtitle(L(QString::fromUtf8(o.subtitle))), m_checked(checked), m_divider(divider)
    {
        setLabel(m_title);
        setAccessibleDescription(m_subtitle);
        setFixedHeight(int(dp(64)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        if (isHovered() || hasFocus())
            p.fillRect(rect(), Jb::hover(d));
        // The mark is centred in the 64 high row: 21 above, 22 for itself and 21 below. It ends at
        // 18 + 22 = 40, which leaves 12 before the text at 52.
        const QRectF mark(dp(18), dp(21), dp(22), dp(22));
        p.setPen(QPen(m_checked ? Jb::accent(d) : Jb::sub(d), dp(1.8)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        if (m_checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::accent(d));
            p.drawEllipse(mark.adjusted(dp(5), dp(5), -dp(5), -dp(5)));
        }
        const double x = dp(52);
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(16, 500));
        p.drawText(QRectF(x, dp(10), width() - x, dp(24)), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setPen(Jb::sub(d));
        p.setFont(uiFont(13));
        p.drawText(QRectF(x, dp(34), width() - x, dp(20)), Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
        if (m_divider)
            p.fillRect(QRectF(x, height() - 1, width() - x, 1), Jb::line(d));
    }

private:
    QString m_title, m_subtitle;
    bool m_checked;
    bool m_divider;
};

// A line across the page, under the last option.
class FullDivider : public MvView {
public:
    FullDivider() { setFixedHeight(1); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::line(dark()));
    }
};

// "从好友里选择": an outlined button in the accent with a person-add icon.
class OutlinedButton : public MvPressable {
public:
    OutlinedButton(const QString &text, std::function<void()> tap) : MvPressable(std::move(tap)), m_text(text)
    {
        setLabel(text);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        // The width repeats what paintEvent() lays out: 12 before the icon, 18 for it, 6 between
        // and 14 after the text, 50 in all besides the text. The font must be the painted one, and
        // the sum is rounded up, or the last letter could be cut.
        const double w = QFontMetricsF(uiFont(14, 500)).horizontalAdvance(m_text) + dp(12 + 18 + 6 + 14);
        return QSize(int(std::ceil(w)), int(dp(34)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QColor accent = Jb::accent(d);
        // Half a pixel inward on each side puts a pen of width 1 on whole pixels and keeps the
        // border inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isHovered() || hasFocus() || isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::alpha(accent, isPressed() ? 0.16 : 0.08));
            p.drawRoundedRect(r, dp(8), dp(8));
        }
        p.setPen(QPen(hasFocus() ? accent : Jb::alpha(accent, 0.6), hasFocus() ? dp(1.5) : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, dp(8), dp(8));
        const QRectF icon(dp(12), (height() - dp(18)) / 2, dp(18), dp(18));
        paintJbIcon(p, JbIcon::PersonAdd, icon, accent);
        p.setPen(accent);
        p.setFont(uiFont(14, 500));
        p.drawText(QRectF(icon.right() + dp(6), 0, width() - icon.right() - dp(6), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// A tag chip: its name and count; a chosen one filled with the accent at 16 %.
class TagChip : public MvPressable {
public:
    TagChip(const QString &text, bool on, std::function<void()> tap) : MvPressable(std::move(tap)), m_text(text), m_on(on)
    {
        setLabel(text);
        setFocusPolicy(Qt::StrongFocus);
        // The chosen state is otherwise told by colour alone, so a screen reader gets it in words.
        setAccessibleDescription(on ? L(QStringLiteral("已选择")) : QString());
    }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(QFontMetricsF(uiFont(14)).horizontalAdvance(m_text) + dp(24))), int(dp(30)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = m_on ? Jb::alpha(Jb::accent(d), 0.16) : Jb::field(d);
        // QColor::darker() with a factor under 100 makes a colour lighter: in the dark theme 80
        // raises a brightness of 40 to 50, in the light theme 106 lowers one of 212 to 200.
        if (isHovered() || isPressed())
            fill = fill.darker(d ? 80 : 106);
        p.setPen(hasFocus() ? QPen(Jb::accent(d), dp(1.5)) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(m_on ? Jb::accent(d) : Jb::ink(d));
        p.setFont(uiFont(14));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_on;
};

QLabel *secondary(const QString &text, QWidget *context, double size = 13)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(uiFont(size));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Jb::sub(context));
    l->setPalette(pal);
    return l;
}

} // namespace

MomentAudiencePage::MomentAudiencePage(MomentsHub &hub, const MomentAudience &audience, QWidget *parent) :
    MvPage(parent), m_hub(hub), m_state(audience, [this](const QString &t) { showCenterToast(this, t); })
{
    setAccessibleName(L(QStringLiteral("谁可以看")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new PageBar(
        L(QStringLiteral("谁可以看")), [](bool d) { return Jb::page(d); }, [this] { close(); });
    bar->setAction(new MomentTextButton(L(QStringLiteral("完成")), [this] { done(); }));
    column->addWidget(bar);
    auto *content = new QWidget;
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(0, 0, 0, int(dp(16)));
    m_body->setSpacing(0);
    column->addWidget(scrollingColumn(content), 1);
    // Build first, load after: the options can be used at once, and the tag chips come with a
    // later build when the service has answered.
    rebuild();
    startDetached(loadTags());
}

QCoro::Task<void> MomentAudiencePage::loadTags()
{
    CoGuard guard(this);
    try {
        const QList<MomentTag> tags = co_await m_hub.api().tags();
        // The page may have been closed and deleted during the wait, and m_state and m_body with
        // it.
        if (!guard)
            co_return;
        m_state.tagsLoaded(tags);
        rebuild();
    } catch (const ChatApiException &) {
        // No tags are shown; the rest of the page works.
    }
}

void MomentAudiencePage::choose(const QString &visibility)
{
    m_state.choose(visibility);
    rebuild();
}

void MomentAudiencePage::done()
{
    // An empty result leaves the page open, so the user can go on choosing.
    if (const std::optional<MomentAudience> a = m_state.done())
        close(*a);
}

QCoro::Task<void> MomentAudiencePage::pickFriends()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    CoGuard guard(this);
    // The picker starts from the friends chosen so far, and its answer replaces them as a whole.
    // Going back gives no value and leaves the old choice as it was.
    auto *picker = new MomentFriendPicker(m_hub, m_state.pickerTitle(), m_state.users(), 0);
    const std::optional<QStringList> picked = co_await nav->push<QStringList>(picker);
    if (!guard || !picked)
        co_return;
    m_state.setUsers(*picked);
    rebuild();
}

QCoro::Task<void> MomentAudiencePage::manageTags()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    CoGuard guard(this);
    // What the tags page closes with does not matter: tags may have been changed on it either way,
    // so they are loaded again in each case while this page still stands.
    RouteResult<std::any> closed =
        nav->push<std::any>(new MomentTagsPage(&m_hub), RouteOptions::page(QStringLiteral("moments/tags")));
    (void)co_await closed;
    if (guard)
        co_await loadTags();
}

// Makes the whole column from m_state and the current friend list. Nothing of the old rows is
// kept, so whatever must survive a change has to be in the state.
void MomentAudiencePage::rebuild()
{
    clearRows(m_body);
    // The friends input may be unset; the names below then fall back to user IDs.
    const QList<Person> friends = m_hub.inputs().friends ? m_hub.inputs().friends() : QList<Person>();
    for (const Option &o : kOptions) {
        const QString value = QString::fromLatin1(o.value);
        // Comparing addresses works because the loop takes each option by reference; a copy would
        // never match.
        const bool last = &o == &kOptions[std::size(kOptions) - 1];
        m_body->addWidget(new OptionRow(o, m_state.visibility() == value, !last, [this, value] { choose(value); }));
        // Public and private end here. For include and exclude the chooser is added before the
        // next option's row, so it opens right beneath its own option; with exclude chosen it lies
        // between that row and the closing line.
        if (m_state.visibility() != value || (value != QLatin1String("include") && value != QLatin1String("exclude")))
            continue;
        auto *chooser = new QWidget;
        auto *v = new QVBoxLayout(chooser);
        v->setContentsMargins(int(dp(52)), int(dp(8)), int(dp(16)), int(dp(8)));
        v->setSpacing(int(dp(6)));
        if (!m_state.allTags().isEmpty()) {
            v->addWidget(secondary(L(QStringLiteral("从标签选择")), this));
            auto *chips = new QWidget;
            auto *h = new FlowLayout(chips, int(dp(8)), int(dp(6)));
            for (const MomentTag &t : m_state.allTags()) {
                const QString label = QStringLiteral("%1 (%2)").arg(t.name).arg(t.members.size());
                const bool on = m_state.tags().contains(t.id);
                // Copied for the tap, which comes after t has gone out of scope.
                const QString id = t.id;
                auto *chip = new TagChip(label, on, [this, id] {
                    m_state.toggleTag(id);
                    rebuild();
                });
                h->addWidget(chip);
            }
            v->addWidget(chips);
        }
        v->addWidget(new OutlinedButton(L(QStringLiteral("从好友里选择")), [this] { startDetached(pickFriends()); }),
                     0, Qt::AlignLeft);
        if (!m_state.users().isEmpty()) {
            QStringList names;
            for (const QString &id : m_state.users()) {
                // A chosen user who is not among the friends is still listed, by the bare ID, so
                // the user sees everyone the choice holds.
                const auto it =
                    std::find_if(friends.begin(), friends.end(), [&](const Person &p) { return p.userID == id; });
                names.append(it == friends.end() ? id : it->title());
            }
            auto *label = new QLabel(names.join(QStringLiteral("、")));
            label->setWordWrap(true);
            label->setFont(uiFont(14));
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, Jb::accent(this));
            label->setPalette(pal);
            v->addWidget(label);
        }
        v->addWidget(new MomentTextButton(L(QStringLiteral("管理标签")), [this] { startDetached(manageTags()); }), 0,
                     Qt::AlignLeft);
        m_body->addWidget(chooser);
    }
    m_body->addWidget(new FullDivider);
    auto *note =
        secondary(L(QStringLiteral("非朋友只能看到你公开的最近十条朋友圈，可以在「朋友圈设置」里关掉。")), this);
    note->setContentsMargins(int(dp(16)), int(dp(12)), int(dp(16)), 0);
    m_body->addWidget(note);
    m_body->addStretch(1);
}

void MomentAudiencePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(dark()));
}

} // namespace mv
