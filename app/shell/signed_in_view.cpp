/*
 * Builds the signed-in screen around one message gateway that the view owns. The constructor lays
 * out the account card and the rows, then starts two detached coroutines: one connects the
 * gateway, the other fetches the nickname. Link state changes and the fetched nickname both go
 * through retext(), which pushes name, address and state into the card. The row actions are
 * coroutines that can outlast the view, so they look at it again after a wait before touching it.
 * m_leaving lets either an account change or a sign-out replace the page stack, not both.
 */
#include "shell/signed_in_view.h"

#include "account/account_security_page.h"
#include "account/auth_page.h"
#include "bridge/native_bridge.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "services/login_device.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "shell/link_chip.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/text_tools.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace mv {

// The card at the top: the account's avatar, name and address, and the link state.
class AccountHero : public MvView {
public:
    explicit AccountHero(std::function<void()> onRetry, QWidget *parent = nullptr)
        : MvView(parent), m_chip(new LinkChip(std::move(onRetry), this))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // The layout may stretch the card sideways, but its height stays at the size hint's 248.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshFonts();
    }
    void set(const QString &name, const QString &email, LinkState state)
    {
        m_name.setText(name);
        m_email.setText(email);
        m_chip->setState(state);
        // Placed after setState(), because placeChip() asks the chip for its size hint, which may
        // differ with the new state.
        placeChip();
        update();
    }
    void refreshFonts()
    {
        m_name.setFont(uiFont(22, 700));
        m_name.setMaxLines(1);
        m_name.setAlignment(Qt::AlignHCenter);
        m_email.setFont(uiFont(14));
        m_email.setMaxLines(1);
        m_email.setAlignment(Qt::AlignHCenter);
        m_chip->refresh();
        placeChip();
    }
    LinkChip *chip() const { return m_chip; }
    QSize sizeHint() const override { return QSize(dpi(440), dpi(248)); }

protected:
    // The card is inset by 12 at the sides and 6 above and below: a view of 440 by 248 gives a
    // card of 416 by 236.
    QRectF cardRect() const { return QRectF(dp(12), dp(6), width() - dp(24), height() - dp(12)); }
    // Centres the chip and keeps its lower edge 22 above the card's bottom. Widget geometry is in
    // whole pixels, so the halves are rounded.
    void placeChip()
    {
        const QSize s = m_chip->sizeHint();
        m_chip->setGeometry(int(std::round((width() - s.width()) / 2.0)),
                            int(std::round(cardRect().bottom() - dp(22) - s.height())), s.width(), s.height());
    }
    void resizeEvent(QResizeEvent *) override { placeChip(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF card = cardRect();
        const double r = dp(24);
        QPainterPath shape;
        shape.addRoundedRect(card, r, r);
        p.fillPath(shape, Jb::card(d));
        // The glow's centre lies above the card by 35% of its height, so only its lower part shows
        // inside the shape. For a card of 416 by 236 the centre is about 83 above the top edge and
        // the radius is 312, so the light fades out about 229 down, just short of the bottom.
        QRadialGradient glow(QPointF(card.center().x(), card.top() - card.height() * 0.35), card.width() * 0.75);
        glow.setColorAt(0, Jb::alpha(Jb::brand(), d ? 0.26 : 0.11));
        glow.setColorAt(1, Jb::alpha(Jb::brand(), 0));
        p.fillPath(shape, glow);
        // The dark look gets a faint white outline (alpha 13 of 255); the light one has none.
        if (d) {
            p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
            p.drawPath(shape);
        }
        const double a = dp(80);
        const QRectF avatar(card.center().x() - a / 2, card.top() + dp(24), a, a);
        JbAvatar::paint(p, avatar, m_name.text(), QImage(), std::nullopt, false, d, false);
        const double w = card.width() - dp(32);
        // y runs down the card: each text starts below the measured height of the one before, so a
        // change of font moves the address along with the name.
        double y = avatar.bottom() + dp(12);
        m_name.paint(p, QPointF(card.left() + dp(16), y), w, Jb::ink(d));
        y += m_name.size(w).height() + dp(2);
        m_email.paint(p, QPointF(card.left() + dp(16), y), w, Jb::sub(d));
    }
    // The kind of change is ignored: any of them sets the fonts again, and the chip is refreshed
    // and placed anew with them.
    void envChanged(int) override { refreshFonts(); }

private:
    LinkChip *m_chip;
    mutable TextBox m_name;
    mutable TextBox m_email;
};

// The gateway is built from m_session, not from the parameter, which has been moved from by then.
// This relies on m_session being declared before m_gateway in the class.
SignedInView::SignedInView(Seams seams, Session session, bool fresh, QWidget *parent)
    : MvPage(parent), m_seams(std::move(seams)), m_session(std::move(session)), m_fresh(fresh), m_gateway(new ImGateway(m_session, this))
{
    // Qt does not clear the background first, so paintEvent() has to fill the whole rectangle or
    // old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<SignedInView> self = this;
    // Runs when the chip asks for a retry; the guarded pointer turns a late call into nothing.
    m_hero = new AccountHero([self] {
        if (self && self->m_gateway)
            self->m_gateway->wake();
    });
    m_column = new FormColumn(460);
    m_column->setMargins(16, 32, 32);
    m_column->setCentredVertically(true);
    m_column->add(m_hero);
    layout->addWidget(new FormScroll(m_column), 1);
    // The update bar at the bottom edge, as on the home screen.
    if (const auto makeBar = m_seams->updateBar) {
        // The seam can be set and still return no bar, so the result is tested too.
        if (QWidget *bar = makeBar(QMarginsF(10, 6, 10, 6)))
            layout->addWidget(bar);
    }
    retext();
    buildRows();

    // The user ID serves as the sender name until loadProfile() finds a nickname that is not
    // blank.
    m_gateway->setSenderName(m_session.userID);
    m_gateway->state().observe(
        [self](const LinkState &state) {
            if (!self)
                return;
            self->retext();
            emit self->linkStateChanged(state);
        },
        this);
    // With this view as the connection's context, Qt drops the connection when the view is
    // destroyed.
    connect(NativeBridge::instance(), &NativeBridge::netChanged, this, [self](bool online) {
        if (self && self->m_gateway)
            self->m_gateway->networkChanged(online);
    });
    // Both start last, once the observer and the rows exist, so a state change caused by
    // connecting reaches the card. Neither is awaited; the screen is usable while they run.
    startDetached(connectGateway());
    startDetached(loadProfile());
}

SignedInView::~SignedInView()
{
    // The gateway is closed for good before it goes with this view.
    if (m_gateway && !m_gateway->isClosed())
        startDetached(m_gateway->close());
}

LinkState SignedInView::linkState() const { return m_gateway->state().value(); }

// A nickname of spaces alone counts as none and gives the e-mail. Otherwise the nickname is
// returned as it is, outer spaces included.
QString SignedInView::shownName() const { return m_nickname.trimmed().isEmpty() ? m_session.email : m_nickname; }

QString SignedInView::linkText() const { return linkStateLabel(linkState()); }

MvPressable *SignedInView::linkChip() const { return m_hero->chip(); }

void SignedInView::retext() { m_hero->set(shownName(), m_session.email, m_gateway->state().value()); }

void SignedInView::buildRows()
{
    // The rows carry their texts from construction: a new language builds them again.
    if (m_rows) {
        // deleteLater() waits for the event loop, so the old group is hidden at once; otherwise it
        // could show beside the new one.
        m_rows->hide();
        m_rows->deleteLater();
    }
    QPointer<SignedInView> self = this;
    JbRowOptions security;
    security.icon = JbIcon::Shield;
    security.tone = JbTone::blue();
    security.title = L(QStringLiteral("账号与安全"));
    security.onTap = [self] {
        if (self)
            startDetached(self->openSecurity());
    };
    JbRowOptions add;
    add.icon = JbIcon::PersonAdd;
    add.tone = JbTone::green();
    add.title = L(QStringLiteral("添加账号"));
    add.onTap = [self] {
        if (self)
            startDetached(self->addAccount());
    };
    JbRowOptions out;
    out.icon = JbIcon::Logout;
    out.title = L(QStringLiteral("退出登录"));
    out.danger = true;
    out.onTap = [self] {
        if (self)
            startDetached(self->signOut());
    };
    // The row accessors hand out these pointers, so a pointer fetched before a rebuild must be
    // fetched again afterwards.
    m_securityRow = new JbRow(security);
    m_addRow = new JbRow(add);
    m_signOutRow = new JbRow(out);
    QList<QWidget *> rows{m_securityRow, m_addRow};
    // The version page, where the update service is offered (until the home screen
    // takes this view's place).
    m_versionRow = nullptr;
    if (m_seams->versionPage) {
        JbRowOptions version;
        version.icon = JbIcon::Info;
        version.tone = JbTone::violet();
        version.title = L(QStringLiteral("版本信息"));
        version.onTap = [this] {
            Navigator *nav = Navigator::of(this);
            // The nickname is read at the tap, so a name that arrived after the rows were built is
            // still passed on.
            QWidget *page = m_seams->versionPage ? m_seams->versionPage(m_session, m_nickname) : nullptr;
            if (nav && page)
                nav->pushRoute(page, RouteOptions::page(QStringLiteral("/version")));
        };
        m_versionRow = new JbRow(version);
        rows << m_versionRow;
    }
    rows << m_signOutRow;
    m_rows = new JbGroup(rows, QString(), 58);
    m_column->add(m_rows, 8);
}

void SignedInView::envChanged(int changes)
{
    // Only the language matters here; the card follows other changes through its own envChanged().
    if (changes & UiChangeLang) {
        retext();
        buildRows();
    }
}

void SignedInView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

QCoro::Task<void> SignedInView::connectGateway()
{
    // After the wait nothing of the view is used, so the view may go while the connection is still
    // being made. Only gateway errors are swallowed here.
    QPointer<ImGateway> gateway = m_gateway;
    try {
        co_await gateway->connect();
    } catch (const GatewayException &) {
        // The link state shows it; a tap on it retries.
    }
}

QCoro::Task<void> SignedInView::loadProfile()
{
    QPointer<SignedInView> self = this;
    // The session is copied into the coroutine, so the request does not depend on the view's
    // member while it is suspended.
    const Session session = m_session;
    try {
        SocialApi api(session);
        const Person me = co_await api.myself();
        if (!self)
            co_return;
        m_nickname = me.nickname;
        // A blank nickname must not overwrite the user ID set in the constructor; the card then
        // keeps showing the e-mail.
        if (!m_nickname.trimmed().isEmpty())
            m_gateway->setSenderName(m_nickname);
        retext();
    } catch (...) {
        // The e-mail stays as the name.
    }
}

// Swaps the whole page stack for a home page built for the given session. It does nothing without
// a navigator, while another exit is under way, or when no home page can be built.
void SignedInView::replaceWith(const Session &session, bool fresh)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || m_leaving)
        return;
    QWidget *home = m_seams->homePage ? m_seams->homePage(m_seams, session, fresh, QString()) : nullptr;
    if (!home)
        return;
    // Set only once a home page exists, so a failed attempt leaves this screen working.
    m_leaving = true;
    // The predicate accepts no earlier route, so none is kept below the home page.
    nav->pushAndRemoveUntilRoute(home, [](Route *) { return false; }, RouteOptions::page(QStringLiteral("/home")));
}

// Opens the security page and waits for its result. An address other than the session's means the
// e-mail was changed: the same session with the new address then moves to a new home page. No
// result or the same address leaves this screen as it is.
QCoro::Task<void> SignedInView::openSecurity()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    CoGuard alive(this);
    const RouteOptions options = RouteOptions::page(QStringLiteral("/security"));
    RouteResult<QString> result = nav->push<QString>(new AccountSecurityPage(m_seams, m_session), options);
    const std::optional<QString> address = co_await result;
    if (!alive || !isMounted(this) || !address || *address == m_session.email)
        co_return;
    Session moved = m_session;
    moved.email = *address;
    replaceWith(moved, false);
}

QCoro::Task<void> SignedInView::addAccount()
{
    CoGuard alive(this);
    const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
    if (!alive)
        co_return;
    // The limit is tested before the sign-in page opens: with exactly kMaxSavedAccounts saved, one
    // more is already refused.
    if (accounts.size() >= kMaxSavedAccounts) {
        showCenterToast(this, L(QStringLiteral("最多同时登录 %s 个账号"), kMaxSavedAccounts));
        co_return;
    }
    const std::optional<Session> session = co_await openAddAccount(m_seams, this);
    if (!alive || !session || !isMounted(this))
        co_return;
    replaceWith(*session, true);
}

// With `ask` false the confirmation is skipped and the sign-out starts at once.
QCoro::Task<void> SignedInView::signOut(bool ask)
{
    if (m_leaving)
        co_return;
    CoGuard alive(this);
    if (ask) {
        const QString title = L(QStringLiteral("退出登录"));
        const QString none;
        const bool yes = co_await showJbConfirm(this, title, none, title, none, true);
        // m_leaving is tested again because another action may have replaced the page while the
        // dialog was open.
        if (!yes || !alive || m_leaving)
            co_return;
    }
    // Set before the first wait of the sign-out itself, so a second tap or a finishing
    // replaceWith() cannot start another exit meanwhile.
    m_leaving = true;
    // The copy lets the saved account be removed even if the view is destroyed while the gateway
    // closes; only the navigation further down needs the view.
    const Session session = m_session;
    co_await m_gateway->close();
    clearDeviceJoined(session.userID);
    co_await LocalStore::removeAccount(session.email);
    if (!alive || !isMounted(this))
        co_return;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    // The sign-in page resumes the next saved account by itself, if there is one.
    nav->pushAndRemoveUntilRoute(new AuthPage(m_seams, false), [](Route *) { return false; },
                                 RouteOptions::page(QStringLiteral("/")));
}

} // namespace mv
