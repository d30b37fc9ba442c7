#include "account/auth_page.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/auth_widgets.h"
#include "account/code_request.h"
#include "account/lang_button.h"
#include "account/new_device_sheet.h"
#include "account/reset_password_page.h"
#include "account/verify_code_row.h"
#include "core/chat_api.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"
#include "services/account_guard.h"
#include "shell/form_column.h"
#include "shell/mv_logo.h"
#include "shell/page_bar.h"
#include "shell/shell_seams.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/overlay_host.h"
#include "zindle/build_settings.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mv {

namespace {

QCoro::Task<void> syncMailLangQuietly(QString email) { co_await syncMailLang(email); }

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

AuthPage::AuthPage(bool addAccount, QWidget *parent) : MvPage(parent), m_addAccount(addAccount)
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
        QPointer<AuthPage> self = this;
        m_bar = new PageBar(QString(), [](bool d) { return Jb::surface(d); }, [self] {
            if (self && !self->m_busy)
                self->close();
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
    QPointer<AuthPage> self = this;
    m_code = new VerifyCodeRow(QString(), [self]() -> QCoro::Task<bool> {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return self->sendSignUpCode();
    });
    m_column->add(m_code, 12);
    m_forgot = new AuthTextButton(QString(), [self] {
        if (!self || self->m_busy)
            return;
        if (Navigator *nav = Navigator::of(self))
            nav->pushRoute(new ResetPasswordPage, RouteOptions::page(QStringLiteral("/reset-password")));
    });
    m_column->add(m_forgot, 4, FormColumn::Align::End);
    m_notice = new AuthNotice;
    m_column->add(m_notice, 10);
    m_column->setCentreIgnores({m_notice});
    m_agree = new AgreeRow(
        [self](bool agreed) {
            if (self)
                self->setAgreed(agreed);
        },
        [](const QString &page) {
            if (const auto open = shellSeams().openLegalPage)
                open(page);
        });
    m_column->add(m_agree, 14);
    m_main = new AuthButton(QString(), [self] {
        if (self)
            startDetached(self->submit(false));
    });
    m_column->add(m_main, 20);
    m_mode = new AuthTextButton(QString(), [self] {
        if (self)
            self->flipMode();
    });
    m_column->add(m_mode, 10, FormColumn::Align::Centre);
    formLayout->addWidget(new FormScroll(m_column), 1);

    if (const auto makeBar = shellSeams().updateBar) {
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

QWidget *AuthPage::initialFocus() { return m_booting ? nullptr : m_email; }

void AuthPage::retext()
{
    if (m_bar)
        m_bar->setTitle(L(QStringLiteral("添加账号")));
    m_title->setText(m_addAccount ? L(QStringLiteral("再登录一个账号")) : QStringLiteral("Zindle"));
    m_subtitle->setText(m_signUp ? L(QStringLiteral("用邮箱创建账号")) : L(QStringLiteral("用邮箱登录")));
    if (m_version)
        m_version->setText(L(QStringLiteral("版本 %s"), QString::fromLatin1(zindle::build::kVersion)));
    m_email->setHint(L(QStringLiteral("邮箱")));
    m_password->setHint(L(QStringLiteral("密码")));
    m_nickname->setHint(L(QStringLiteral("昵称")));
    m_code->field()->setHint(L(QStringLiteral("邮箱验证码")));
    m_forgot->setLabel(L(QStringLiteral("忘记密码")));
    if (m_addAccount)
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
    m_notice->setVisible(!notice.isEmpty());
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
    QPointer<AuthPage> self = this;
    if (m_addAccount) {
        endBoot();
        co_return;
    }
    const std::optional<std::pair<QString, QString>> login = co_await LocalStore::readLogin();
    if (!self)
        co_return;
    if (!login) {
        endBoot();
        co_return;
    }
    m_signUp = false;
    retext();
    m_email->setText(login->first);
    // The remembered password stays out of the field (see the class comment).
    m_remembered = login->second;
    co_await submit(true);
}

QCoro::Task<void> AuthPage::submit(bool fromMemory)
{
    if (m_busy)
        co_return;
    QPointer<AuthPage> self = this;
    const bool signUp = m_signUp && !fromMemory;
    const QString email = m_email->text().trimmed();
    const QString password = fromMemory ? m_remembered : m_password->text();
    m_remembered.clear();
    const QString nickname = signUp ? m_nickname->text().trimmed() : QString();
    const QString code = signUp ? m_code->code().trimmed() : QString();

    if (!fromMemory && needsAgreement()) {
        endBoot();
        co_return;
    }
    QString refusal;
    if (email.isEmpty() || password.isEmpty())
        refusal = L(QStringLiteral("请填写邮箱和密码"));
    else if (!email.contains(QLatin1Char('@')))
        refusal = L(QStringLiteral("请填写正确的邮箱"));
    else if (signUp) {
        if (const std::optional<QString> problem = passwordProblem(password))
            refusal = *problem;
        else if (code.isEmpty())
            refusal = L(QStringLiteral("请先获取邮箱里的验证码"));
    }
    if (!refusal.isEmpty()) {
        setError(refusal);
        setInfo(QString());
        showState();
        endBoot();
        co_return;
    }

    if (!fromMemory) {
        if (const auto accept = shellSeams().acceptCurrentTerms)
            accept();
    }
    setError(QString());
    setInfo(QString());
    setBusy(true);

    std::optional<ChatApiException> failure;
    try {
        std::optional<Session> session;
        if (signUp) {
            const QString shownName = nickname.isEmpty() ? email : nickname;
            const Session made = co_await ChatApi::registerAccount(email, shownName, password, code);
            session = made;
        } else {
            const Session made = co_await signIn(email, fromMemory, password);
            session = made;
        }
        if (!self)
            co_return;
        SavedAccount account;
        account.email = email;
        account.password = password;
        account.userID = session->userID;
        account.nickname = nickname;
        const std::optional<QString> refused = co_await LocalStore::saveAccount(account);
        if (!self)
            co_return;
        if (refused) {
            setError(*refused);
            setInfo(QString());
            m_busy = false;
            m_booting = false;
            showState();
            co_return;
        }
        startDetached(syncMailLangQuietly(email));
        if (!isMounted(self))
            co_return;
        if (m_addAccount) {
            close(*session);
            if (self)
                setBusy(false);
        } else {
            openHome(*session, !fromMemory);
        }
        co_return;
    } catch (const ChatApiException &e) {
        failure = e;
    } catch (...) {
        if (self) {
            m_busy = false;
            m_booting = false;
            showState();
        }
        throw;
    }
    if (!self)
        co_return;
    co_await failed(*failure, fromMemory, email, signUp);
}

QCoro::Task<void> AuthPage::failed(ChatApiException error, bool fromMemory, QString email, bool signUp)
{
    QPointer<AuthPage> self = this;
    const std::optional<AccountStanding> standing = co_await AccountGuard::ofEmail(email);
    if (standing && standing->gone()) {
        if (fromMemory)
            co_await LocalStore::forgetAccount(email);
        GoneNotice notice;
        if (signUp && standing->deleted()) {
            notice.title = L(QStringLiteral("不能注册"));
            notice.text = L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support();
        } else {
            notice = AccountGuard::goneNotice(*standing);
        }
        if (!self)
            co_return;
        setError(notice.text);
        setInfo(QString());
        m_busy = false;
        m_booting = false;
        showState();
        co_await showJbNotice(self.data(), notice.title, notice.text);
        co_return;
    }
    if (!self)
        co_return;
    QString line;
    if (isNewDeviceLogin(error.message))
        line = L(QStringLiteral("这台设备第一次登录这个账号，需要邮箱验证码。"));
    else if (fromMemory)
        line = L(QStringLiteral("登录已过期，请重新输入邮箱和密码"));
    else
        line = authFail(error);
    setError(line);
    setInfo(QString());
    m_busy = false;
    const bool wasBooting = m_booting;
    m_booting = false;
    showState();
    if (wasBooting)
        m_password->setFocus();
}

QCoro::Task<Session> AuthPage::signIn(QString email, bool fromMemory, QString password)
{
    QPointer<AuthPage> self = this;
    std::optional<ChatApiException> newDevice;
    try {
        if (fromMemory) {
            const Session resumed = co_await ChatApi::resume(email, password);
            co_return resumed;
        }
        const Session made = co_await ChatApi::login(email, password);
        co_return made;
    } catch (const ChatApiException &e) {
        if (!isNewDeviceLogin(e.message) || !self)
            throw;
        newDevice = e;
    }
    setBusy(false);
    const std::optional<QString> code = co_await showNewDeviceCodeSheet(self.data(), email);
    if (!code || !self)
        throw ChatApiException(L(QStringLiteral("这台设备第一次登录这个账号，需要邮箱验证码。")));
    setBusy(true);
    const Session made = co_await ChatApi::login(email, password, *code);
    co_return made;
}

QString AuthPage::authFail(const ChatApiException &error) const
{
    const QString raw = error.message;
    const QString text = friendlyError(raw);
    const QString low = raw.toLower();
    const bool usable = !text.isEmpty() && !isL(text, QStringLiteral("操作没有完成"));
    const QString unknown = m_signUp ? L(QStringLiteral("这个邮箱已经注册过了")) : L(QStringLiteral("没有这个账号，要先注册"));
    if (usable && isL(text, QStringLiteral("邮箱或密码不对")))
        return L(QStringLiteral("邮箱或密码不对，请再试一次"));
    if (usable && isL(text, QStringLiteral("这个邮箱还没注册")))
        return unknown;
    if (usable)
        return text;
    if (low.contains(QLatin1String("password")) || hasL(raw, QStringLiteral("密码不对"))
        || hasL(raw, QStringLiteral("密码不正确")))
        return L(QStringLiteral("邮箱或密码不对，请再试一次"));
    if (hasL(raw, QStringLiteral("已经存在")) || low.contains(QLatin1String("duplicate")))
        return L(QStringLiteral("这个邮箱已经注册过了"));
    if (hasL(raw, QStringLiteral("还没注册")) || hasL(raw, QStringLiteral("没有这个账号"))
        || hasL(raw, QStringLiteral("没有这个用户")) || low.contains(QLatin1String("unregistered"))
        || low.contains(QLatin1String("not found")))
        return unknown;
    if (hasL(raw, QStringLiteral("验证码")))
        return friendlyError(raw);
    if (hasL(raw, QStringLiteral("连不上")) || hasL(raw, QStringLiteral("超时")) || low.contains(QLatin1String("network")))
        return L(QStringLiteral("现在连不上服务器，过一会再试"));
    if (!text.isEmpty())
        return text;
    return L(QStringLiteral("现在登录不了，过一会再试"));
}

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
    QPointer<AuthPage> self = this;
    const std::function<void(const QString &, const QString &)> report = [self](const QString &error,
                                                                                 const QString &info) {
        if (!self)
            return;
        self->setError(error);
        self->setInfo(info);
        self->showState();
    };
    const bool sent = co_await requestCode(self.data(), email, CodePurpose::signUp, report);
    co_return sent;
}

void AuthPage::openHome(const Session &session, bool fresh)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    QWidget *home = shellSeams().homePage ? shellSeams().homePage(session, fresh) : nullptr;
    if (!home)
        return;
    nav->pushAndRemoveUntilRoute(home, [](Route *) { return false; }, RouteOptions::page(QStringLiteral("/home")));
}

QCoro::Task<std::optional<Session>> openAddAccount(QWidget *context)
{
    Navigator *nav = pageNavigator(context);
    if (!nav)
        co_return std::nullopt;
    const RouteOptions options = RouteOptions::page(QStringLiteral("/add-account"));
    RouteResult<Session> result = nav->push<Session>(new AuthPage(true), options);
    const std::optional<Session> session = co_await result;
    co_return session;
}

} // namespace mv
