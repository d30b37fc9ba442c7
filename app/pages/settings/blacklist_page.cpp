/*
 * Loads the blocked people and shows them as rows that can open a person page. The constructor
 * builds the ring and starts the load; its answer fills either the people or the error, and the
 * body is then built again from those members. A tap pushes the person page and waits for its
 * result, where "unblock" leads back into the load. Callbacks and coroutines can outlast the page,
 * so they check that it still exists before they touch it.
 */
#include "pages/settings/blacklist_page.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/settings_call.h"
#include "pages/settings/settings_look.h"
#include "pages/settings/settings_rows.h"
#include "services/mv_id.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The accent ring while the first load runs.
class BlacklistRing : public MvView {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = dp(14);
        p.setPen(QPen(Jb::accent(dark()), dp(3), Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, with negative spans running clockwise:
        // this arc starts at twelve o'clock and covers 270 degrees, ending at nine o'clock.
        p.drawArc(QRectF(width() / 2.0 - r, height() / 2.0 - r, 2 * r, 2 * r), 90 * 16, -270 * 16);
    }
};

// One blocked person: avatar, title, public ID and a chevron.
class BlockedRow : public SettingsPressRow {
public:
    BlockedRow(const Person &person, std::function<void()> onTap)
        : SettingsPressRow(std::move(onTap)), m_title(person.title()),
          m_sub(L("用户 ID %s", mvPublicId(person.customID, person.userID))), m_face(person.faceURL)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(m_title);
        setAccessibleDescription(m_sub);
        auto *avatar = new JbAvatar(m_title, 22, m_face, std::nullopt, false, this);
        // The avatar is a child widget over the row; letting mouse events through keeps a click on
        // it a tap on the row.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->move(dpi(16), (dpi(64) - avatar->sizeHint().height()) / 2);
    }
    QString subtitle() const { return m_sub; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return dpi(64); }
    QSize sizeHint() const override { return QSize(dpi(320), dpi(64)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPress(p, isActive());
        const bool d = dark();
        const double x = dp(16 + 44 + 16);
        // At scale 1 a 320 wide row leaves 320 - 76 - 40 = 204 for the text, which ends at 280, 6
        // before the chevron that spans 286 to 304. The lower bound of 0 covers a row narrower
        // than its insets.
        const double w = std::max(0.0, width() - x - dp(40));
        const QFont title = uiFont(15.5, 500);
        const QFont sub = uiFont(13);
        p.setFont(title);
        p.setPen(Jb::ink(d));
        p.drawText(QRectF(x, dp(11), w, dp(22)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(title).elidedText(m_title, Qt::ElideRight, w));
        p.setFont(sub);
        p.setPen(Jb::sub(d));
        p.drawText(QRectF(x, dp(34), w, dp(18)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(sub).elidedText(m_sub, Qt::ElideRight, w));
        if (!hasTapAction())
            return; // nothing opens: no chevron
        const double c = dp(18);
        paintJbIcon(p, JbIcon::ChevronRight, QRectF(width() - dp(16) - c, (height() - c) / 2, c, c),
                    d ? QColor(0x54647C) : QColor(0xB2BCCA));
    }

private:
    QString m_title;
    QString m_sub;
    QString m_face;
};

} // namespace

BlacklistPage::BlacklistPage(BlacklistInputs inputs, QWidget *parent)
    : SettingsPage(L("黑名单"), parent), m_in(std::move(inputs))
{
    build();
    startDetached(load());
}

QString BlacklistPage::bodyText() const
{
    // The order decides what wins: the error hides the rows even when m_people still holds the
    // result of an earlier load.
    if (m_loading)
        return QString();
    if (!m_error.isEmpty())
        return m_error;
    return m_people.isEmpty() ? L("黑名单是空的") : QString();
}

QList<QWidget *> BlacklistPage::rows() const { return m_rows; }

void BlacklistPage::envChanged(int changes)
{
    // The subtitles are translated when a row is made and the note takes its colour when it is
    // made, so a change of language or theme needs a new body.
    if (changes & (UiChangeLang | UiChangeTheme)) {
        pageBar()->setTitle(L("黑名单"));
        build();
    }
}

void BlacklistPage::build()
{
    // Cleared before the early returns, so rows() is empty while the ring or a note is shown.
    m_rows.clear();
    if (m_loading) {
        setBody(new BlacklistRing);
        return;
    }
    const QString text = bodyText();
    if (!text.isEmpty()) {
        QLabel *label = settingsNote(text, 15, Jb::sub(dark()));
        label->setAlignment(Qt::AlignCenter);
        setBody(label);
        return;
    }
    QPointer<BlacklistPage> self = this;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    for (const Person &person : m_people) {
        std::function<void()> tap;
        // Without the person page a row opens nothing (it is not a control then).
        if (m_in.personPage)
            tap = [self, person] {
                if (self)
                    startDetached(self->openPerson(person));
            };
        // An empty tap makes hasTapAction() false in the row, which then leaves out the chevron.
        m_rows << new BlockedRow(person, tap);
    }
    // 76 equals the left edge of the text in BlockedRow, 16 + 44 + 16; change the two together.
    column->add(new JbGroup(m_rows, QString(), 76));
    setBody(new FormScroll(column));
}

QCoro::Task<void> BlacklistPage::load()
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> api = m_in.api;
    QCoro::Task<QList<Person>> read = api->blacklist();
    const CallOutcome<QList<Person>> out = co_await awaitCall(std::move(read));
    // While the call ran the page may have been destroyed, so no member is touched before this
    // check.
    if (!alive)
        co_return;
    // Nothing sets this back to true, so a reload after an unblock keeps the present rows until
    // the answer arrives, without the ring.
    m_loading = false;
    if (out.value) {
        m_people = *out.value;
        m_error.clear();
    } else {
        m_error = out.failure;
    }
    build();
}

QCoro::Task<void> BlacklistPage::openPerson(Person person)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_in.personPage)
        co_return;
    CoGuard alive(this);
    // openChat has to exist before the page is made, but the route exists only after the push.
    // Both share this holder, which is filled in below; the QPointer inside turns null when the
    // route is destroyed.
    auto route = std::make_shared<QPointer<Route>>();
    // Copied out of the inputs so that openChat does not need this page to be alive.
    const std::function<void(QString)> onOpenChat = m_in.onOpenChat;
    const auto openChat = [route, onOpenChat](QString userID) {
        // The person page closes first; then the opener opens the chat.
        if (*route)
            (*route)->close(QStringLiteral("chat"));
        if (onOpenChat)
            onOpenChat(userID);
    };
    QWidget *page = m_in.personPage(person, openChat);
    if (!page)
        co_return;
    RouteResult<QString> result = nav->push<QString>(page, RouteOptions::page(QStringLiteral("/blocked-person")));
    *route = Navigator::routeOf(page);
    const std::optional<QString> answer = co_await result;
    if (!alive)
        co_return;
    // Closing with "chat" or without a result leaves the list as it is.
    if (answer && *answer == QLatin1String("unblock"))
        co_await load();
}

} // namespace mv
