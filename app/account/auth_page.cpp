#include "account/auth_page.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/auth_widgets.h"
#include "account/code_request.h"
#include "account/lang_button.h"
#include "account/new_device_sheet.h"
#include "account/password_page.h"
#include "account/sign_in_flow.h"
#include "account/verify_code_row.h"
#include "core/chat_api.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"
#include "services/account_guard.h"
#include "ui/kit/form_column.h"
#include "ui/kit/mv_logo.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/overlay_host.h"
#include "zindle/build_settings.h"

#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mv {

namespace {

JbTextStyle textStyle(double size, int weight, std::function<QColor(bool)> colour, Qt::Alignment align)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    s.alignment = align;
    return s;
}

Navigator *pageNavigator(QWidget *context)
{
    if (OverlayHost *host = OverlayHost::of(context))
        return host->navigator();
    return Navigator::rootOf(context);
}

} // namespace

AuthPage::AuthPage(Seams seams, bool addAccount, QWidget *parent)
    : MvPage(parent), m_seams(std::move(seams)), m_addAccount(addAccount)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_splash = new MvSplash;
    m_form = new QWidget;
    m_form->setAttribute(Qt::WA_NoSystemBackground);
    auto *formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    auto ink = [](bool d) { return Jb::ink(d); };
    auto sub = [](bool d) { return Jb::sub(d); };
    if (m_addAccount) {
        // The controls are the page's children: their actions never outlive it.
        m_bar = new PageBar(QString(), [](bool d) { return Jb::surface(d); }, [this] {
            if (!m_busy)
                close();
        });
        m_lang = new LangButton(ink);
        m_bar->setAction(m_lang);
        formLayout->addWidget(m_bar);
    }

    m_column = new FormColumn(400);
    m_column->setMargins(24, m_addAccount ? 24 : 64, 28);
    m_column->setCentredVertically(!m_addAccount);
    const Qt::Alignment titleAlign = m_addAccount ? Qt::AlignLeft : Qt::AlignHCenter;
    if (!m_addAccount) {
        m_logo = new MvLogo(96);
        m_column->add(m_logo, 0, FormColumn::Align::Centre);
    }
    m_title = new JbText(QString(), textStyle(m_addAccount ? 24 : 30, 700, ink, titleAlign));
    m_column->add(m_title, m_addAccount ? 0 : 20);
    m_subtitle = new JbText(QString(), textStyle(15, 400, sub, titleAlign));
    m_column->add(m_subtitle, 6);
    if (!m_addAccount) {
        m_version = new JbText(QString(), textStyle(12.5, 400, [](bool d) { return Jb::alpha(Jb::sub(d), 0.8); },
                                                    Qt::AlignHCenter));
        m_column->add(m_version, 4);
    }

    m_email = new AuthField(JbIcon::Mail, QString());
    mvEmailInput(m_email->edit());
    m_column->add(m_email, 28);
    m_password = new AuthField(JbIcon::Lock, QString());
    m_password->setPasswordField();
    mvPasswordInput(m_password->edit());
    m_column->add(m_password, 12);
    m_nickname = new AuthField(JbIcon::Person, QString());
    mvNicknameInput(m_nickname->edit());
    m_column->add(m_nickname, 12);
    m_code = new VerifyCodeRow(QString(), [this]() -> QCoro::Task<bool> { return sendSignUpCode(); });
    m_column->add(m_code, 12);
    m_forgot = new AuthTextButton(QString(), [this] {
        if (m_busy)
            return;
        if (Navigator *nav = Navigator::of(this))
            nav->pushRoute(new PasswordPage, RouteOptions::page(QStringLiteral("/reset-password")));
    });
    m_column->add(m_forgot, 4, FormColumn::Align::End);
    m_notice = new AuthNotice;
    // Room for a two-line notice is kept, so a notice that comes or goes moves nothing.
    m_notice->setReservedLines(2);
    m_column->add(m_notice, 10);
    m_column->setCentreIgnores({m_notice});
    m_agree = new AgreeRow(
        [this](bool agreed) { setAgreed(agreed); },
        [seams = m_seams](const QString &page) {
            if (const auto open = seams->openLegalPage)
                open(page);
        });
    // Enter on the agreement row submits the form, as Enter in its fields does.
    m_agree->setOnSubmit([this] {
        if (!m_busy)
            startDetached(submit(false));
    });
    m_column->add(m_agree, 14);
    m_main = new AuthButton(QString(), [this] { startDetached(submit(false)); });
    m_column->add(m_main, 20);
    m_mode = new AuthTextButton(QString(), [this] { flipMode(); });
    m_column->add(m_mode, 10, FormColumn::Align::Centre);
    formLayout->addWidget(new FormScroll(m_column), 1);

    if (const auto makeBar = m_seams->updateBar) {
        m_updateBar = makeBar(QMarginsF(16, 8, 16, 12));
        if (m_updateBar)
            formLayout->addWidget(m_updateBar);
    }
    if (!m_addAccount) {
        m_lang = new LangButton(ink, m_form);
        m_lang->raise();
    }

    // Enter moves on; in sign-in mode Enter in the password field submits.
    connect(m_email, &AuthField::submitted, this, [this] { m_password->setFocus(); });
    connect(m_password, &AuthField::submitted, this, [this] {
        if (m_signUp)
            m_nickname->setFocus();
        else if (!m_busy)
            startDetached(submit(false));
    });
    connect(m_nickname, &AuthField::submitted, this, [this] { m_code->field()->setFocus(); });
    // Enter in the code field submits the sign-up.
    connect(m_code->field(), &AuthField::submitted, this, [this] {
        if (m_signUp && !m_busy)
            startDetached(submit(false));
    });

    m_stack->addWidget(m_splash);
    m_stack->addWidget(m_form);
    m_spinner = new LoginSpinner(this);
    m_spinner->hide();

    retext();
    if (m_addAccount) {
        m_booting = false;
    } else {
        // The remembered sign-in starts once the page is on its navigator.
        QMetaObject::invokeMethod(
            this, [this] { startDetached(boot()); }, Qt::QueuedConnection);
    }
    showState();
}

AuthPage::~AuthPage() = default;

QWidget *AuthPage::initialFocus()
{
    if (m_booting)
        return nullptr;
    return m_askingPassword ? m_password : m_email;
}

void AuthPage::askPasswordOf(const QString &email)
{
    m_askingPassword = true;
    m_signUp = false;
    m_email->setText(email.trimmed());
    retext();
    showState();
    m_password->setFocus();
}

void AuthPage::retext()
{
    if (m_bar)
        m_bar->setTitle(m_askingPassword ? L(QStringLiteral("切换账号")) : L(QStringLiteral("添加账号")));
    if (m_askingPassword) {
        m_title->setText(L(QStringLiteral("再次输入密码")));
        m_subtitle->setText(L(QStringLiteral("这台电脑没有记住这个账号的密码")));
    } else {
        m_title->setText(m_addAccount ? L(QStringLiteral("再登录一个账号")) : QStringLiteral("Zindle"));
        m_subtitle->setText(m_signUp ? L(QStringLiteral("用邮箱创建账号")) : L(QStringLiteral("用邮箱登录")));
    }
    if (m_version)
        m_version->setText(L(QStringLiteral("版本 %s"), QString::fromLatin1(zindle::build::kVersion)));
    m_email->setHint(L(QStringLiteral("邮箱")));
    m_password->setHint(L(QStringLiteral("密码")));
    m_nickname->setHint(L(QStringLiteral("昵称")));
    m_code->field()->setHint(L(QStringLiteral("邮箱验证码")));
    m_forgot->setLabel(L(QStringLiteral("忘记密码")));
    if (m_askingPassword)
        m_main->setLabel(L(QStringLiteral("登录")));
    else if (m_addAccount)
        m_main->setLabel(L(QStringLiteral("添加")));
    else
        m_main->setLabel(m_signUp ? L(QStringLiteral("创建账号")) : L(QStringLiteral("登录")));
    m_mode->setLabel(m_signUp ? L(QStringLiteral("已有账号，去登录")) : L(QStringLiteral("没有账号，去注册")));
    m_spinner->setText(m_signUp ? L(QStringLiteral("正在创建账号")) : L(QStringLiteral("正在登录")));
}

void AuthPage::envChanged(int changes)
{
    // Notices already shown keep the language they were made in.
    if (changes & UiChangeLang)
        retext();
    placeOverlays();
}

void AuthPage::showState()
{
    m_stack->setCurrentWidget(m_booting ? static_cast<QWidget *>(m_splash) : m_form);
    m_nickname->setVisible(m_signUp);
    m_code->setVisible(m_signUp);
    m_forgot->setVisible(!m_signUp);
    const QString notice = !m_error.isEmpty() ? m_error : m_info;
    m_notice->setNotice(notice, !m_error.isEmpty());
    m_notice->setVisible(true);
    for (AuthField *f : {m_email, m_password, m_nickname})
        f->setLocked(m_busy);
    m_code->field()->setLocked(m_busy);
    m_code->setRowEnabled(!m_busy);
    m_forgot->setActive(!m_busy);
    m_mode->setActive(!m_busy);
    m_main->setActive(!m_busy);
    m_agree->setActive(!m_busy);
    m_agree->setAgreed(m_agreed);
    m_spinner->setVisible(m_busy);
    if (m_busy) {
        m_spinner->raise();
        m_spinner->setFocus();
    }
    m_column->relayout();
    placeOverlays();
    update();
    emit stateChanged();
}

void AuthPage::placeOverlays()
{
    if (m_spinner)
        m_spinner->setGeometry(rect());
    if (m_lang && !m_addAccount) {
        const QSize s = m_lang->sizeHint();
        m_lang->setGeometry(m_form->width() - dpi(16) - s.width(), dpi(14), s.width(), s.height());
    }
}

void AuthPage::resizeEvent(QResizeEvent *) { placeOverlays(); }

void AuthPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

void AuthPage::setError(const QString &text)
{
    m_error = text;
}

void AuthPage::setInfo(const QString &text)
{
    m_info = text;
}

void AuthPage::setBusy(bool busy)
{
    m_busy = busy;
    showState();
}

void AuthPage::endBoot()
{
    if (!m_booting)
        return;
    m_booting = false;
    showState();
    (m_email->text().isEmpty() ? m_email : m_password)->setFocus();
}

bool AuthPage::needsAgreement()
{
    if (m_agreed)
        return false;
    setError(L(QStringLiteral("请先阅读并勾选同意用户协议和隐私政策")));
    setInfo(QString());
    showState();
    return true;
}

void AuthPage::setAgreed(bool agreed)
{
    m_agreed = agreed;
    if (agreed && matchesL(m_error, QStringLiteral("请先阅读并勾选同意用户协议和隐私政策")))
        setError(QString());
    showState();
}

void AuthPage::flipMode()
{
    if (m_busy)
        return;
    m_signUp = !m_signUp;
    setError(QString());
    setInfo(QString());
    retext();
    showState();
}

QCoro::Task<void> AuthPage::boot()
{
    CoGuard alive(this);
    if (m_addAccount) {
        endBoot();
        co_return;
    }
    const std::optional<std::pair<QString, QString>> login = co_await LocalStore::readLogin();
    if (!alive)
        co_return;
    // A settings file that was damaged was set aside at open: said here, once.
    const QString recovered = QStringLiteral("zindle.store.recovered");
    if (const std::optional<QString> aside = LocalStore::getString(recovered)) {
        LocalStore::remove(recovered);
        setInfo(L(QStringLiteral("设置文件损坏了，已另存为 %s，并重新开始"), *aside));
    }
    if (!login || login->second.isEmpty()) {
        // An account whose password the keyring could not keep: its address is filled in
        // and the password is asked for.
        if (login)
            m_email->setText(login->first);
        else if (const std::optional<QString> email = LocalStore::getString(QString::fromLatin1(keys::active)))
            m_email->setText(email->trimmed());
        endBoot();
        showState();
        co_return;
    }
    m_signUp = false;
    retext();
    m_email->setText(login->first);
    // The remembered password stays out of the field (see the class comment).
    m_remembered = login->second;
    co_await submit(true);
}

SignInRequest AuthPage::request(bool fromMemory)
{
    SignInRequest r;
    r.fromMemory = fromMemory;
    r.signUp = m_signUp && !fromMemory;
    r.agreed = m_agreed;
    r.email = m_email->text().trimmed();
    r.password = fromMemory ? m_remembered : m_password->text();
    m_remembered.clear();
    r.nickname = r.signUp ? m_nickname->text().trimmed() : QString();
    r.code = r.signUp ? m_code->code().trimmed() : QString();
    return r;
}

QCoro::Task<void> AuthPage::submit(bool fromMemory)
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    const SignInRequest req = request(fromMemory);
    if (const std::optional<QString> refusal = SignInFlow::refusal(req)) {
        setError(*refusal);
        setInfo(QString());
        showState();
        endBoot();
        co_return;
    }
    if (!fromMemory) {
        if (const auto accept = m_seams->acceptCurrentTerms)
            accept();
    }
    setError(QString());
    setInfo(QString());
    setBusy(true);

    // The new-device question: the veil goes while the sheet asks for the mailed code.
    const SignInFlow::AskCode askCode = [this, email = req.email]() -> QCoro::Task<std::optional<QString>> {
        CoGuard here(this);
        setBusy(false);
        const std::optional<QString> code = co_await showNewDeviceCodeSheet(this, email);
        if (!here)
            co_return std::nullopt;
        if (code)
            setBusy(true);
        co_return code;
    };
    const SignInOutcome outcome = co_await SignInFlow::run(req, askCode);
    if (!alive)
        co_return;
    if (outcome.session && isMounted(this)) {
        if (m_addAccount) {
            close(*outcome.session);
            if (alive)
                setBusy(false);
        } else {
            openHome(*outcome.session, !fromMemory);
        }
        if (outcome.keyringNotice)
            tellKeyring(*outcome.keyringNotice);
        co_return;
    }
    if (outcome.session)
        co_return;
    setError(outcome.error);
    setInfo(QString());
    m_busy = false;
    const bool wasBooting = m_booting;
    m_booting = false;
    showState();
    if (outcome.gone) {
        co_await showJbNotice(this, outcome.gone->title, outcome.gone->text);
        co_return;
    }
    if (wasBooting)
        m_password->setFocus();
}

void AuthPage::tellKeyring(const QString &text)
{
    // The page may be leaving (the home screen replaced it): the notice opens on the
    // window's navigator, which stays.
    QWidget *context = pageNavigator(this);
    if (!context)
        return;
    const QString title = L(QStringLiteral("没有记住密码"));
    startDetached([](QWidget *at, QString heading, QString body) -> QCoro::Task<void> {
        co_await showJbNotice(at, heading, body); // opens before the first wait
    }(context, title, text));
}

QString AuthPage::authFail(const ChatApiException &error) const { return SignInFlow::failureLine(error, m_signUp); }

QCoro::Task<bool> AuthPage::sendSignUpCode()
{
    if (needsAgreement())
        co_return false;
    const QString email = m_email->text().trimmed();
    if (!email.contains(QLatin1Char('@'))) {
        setError(L(QStringLiteral("请填写正确的邮箱")));
        setInfo(QString());
        showState();
        co_return false;
    }
    CoGuard alive(this);
    const std::function<void(const QString &, const QString &)> report = [this, alive](const QString &error,
                                                                                        const QString &info) {
        if (!alive)
            return;
        setError(error);
        setInfo(info);
        showState();
    };
    const bool sent = co_await requestCode(this, email, CodePurpose::signUp, report);
    co_return sent;
}

void AuthPage::openHome(const Session &session, bool fresh)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    QWidget *home = m_seams->homePage ? m_seams->homePage(m_seams, session, fresh, QString()) : nullptr;
    if (!home)
        return;
    nav->pushAndRemoveUntilRoute(home, [](Route *) { return false; }, RouteOptions::page(QStringLiteral("/home")));
}

QCoro::Task<std::optional<Session>> openAddAccount(Seams seams, QWidget *context)
{
    Navigator *nav = pageNavigator(context);
    if (!nav)
        co_return std::nullopt;
    const RouteOptions options = RouteOptions::page(QStringLiteral("/add-account"));
    RouteResult<Session> result = nav->push<Session>(new AuthPage(std::move(seams), true), options);
    const std::optional<Session> session = co_await result;
    co_return session;
}

QCoro::Task<std::optional<Session>> openAccountPassword(Seams seams, QWidget *context, QString email)
{
    Navigator *nav = pageNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *page = new AuthPage(std::move(seams), true);
    page->askPasswordOf(email);
    const RouteOptions options = RouteOptions::page(QStringLiteral("/add-account"));
    RouteResult<Session> result = nav->push<Session>(page, options);
    const std::optional<Session> session = co_await result;
    co_return session;
}

} // namespace mv
