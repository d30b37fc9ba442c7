/*
 * Builds the profile form once and then keeps it in step with a few plain members: m_face,
 * m_customID, m_error and m_busy. build() creates the widgets, refresh() copies those members into
 * them, and code that changes one of them calls refresh() afterwards. Saving, changing the avatar
 * and editing the custom ID are coroutines that share m_busy, so that one write runs at a time.
 * After a wait they test a CoGuard before touching the page, since it may have been destroyed
 * meanwhile.
 */
#include "pages/settings/edit_profile_page.h"

#include "account/auth_widgets.h"
#include "account/own_ids.h"
#include "account/qr_sheet.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/profile_field.h"
#include "pages/settings/settings_call.h"
#include "pages/settings/settings_dialog.h"
#include "pages/settings/settings_look.h"
#include "services/mv_id.h"
#include "services/pickers.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"

#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

constexpr double kAvatarRadius = 48;
// Large enough for the badge, in unscaled units: its centre lies at 56 + 48 × 0.7071 ≈ 89.9 from
// the left and top, half of its 32 reaches 105.9, and half of the outline adds 1, which stays
// inside 112. The focus ring ends at 48 + 3 + 1 = 52 from the centre, inside 56.
constexpr double kTarget = 112;
constexpr double kBadge = 32;
// Caps what can be typed and is the second number of the counter. Whether a text is acceptable is
// decided by mvCustomIdError() when the user saves.
constexpr int kCustomIdMax = 16;

// The avatar's tap target with the camera badge at its lower right.
class AvatarTarget : public MvPressable {
public:
    AvatarTarget(std::function<void()> onTap, QWidget *parent = nullptr) : MvPressable(std::move(onTap), parent)
    {
        setLabel(L("点击头像上传并裁剪"));
        setFixedSize(dpi(kTarget), dpi(kTarget));
    }
    QSize sizeHint() const override { return QSize(dpi(kTarget), dpi(kTarget)); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Takes over the avatar as a child and deletes the one before it, so there is at most one. The
    // constructor has already fixed the size, so width() and height() give the right centre even
    // before the page is laid out.
    void setAvatar(JbAvatar *avatar)
    {
        delete m_avatar;
        m_avatar = avatar;
        avatar->setParent(this);
        // Clicks must fall through to this target, because the avatar covers most of it.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSize s = avatar->sizeHint();
        avatar->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        // Qt leaves a child hidden when it is added to a parent that is already visible, as
        // happens on later refreshes, so it has to be shown explicitly.
        avatar->show();
        // A newly added child goes on top of its siblings. Without this the replacement avatar
        // would cover the badge, which usually exists by then.
        avatar->lower();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The badge is painted by the overlay child so it stays above the avatar.
    }
    void resizeEvent(QResizeEvent *) override
    {
        // The overlay is created on the first resize event and reused afterwards. It covers the
        // whole target, so it too has to let the mouse through.
        if (!m_badge) {
            m_badge = new Badge(this);
            m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_badge->setGeometry(rect());
        m_badge->raise();
    }

private:
    class Badge : public MvView {
    public:
        using MvView::MvView;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            // The factor 0.7071 is the cosine and sine of 45 degrees, so the badge's centre sits
            // exactly on the avatar's edge, 33.9 units right of and below the centre for a radius
            // of 48.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double r = dp(kAvatarRadius);
            const QPointF c(width() / 2.0, height() / 2.0);
            const double side = dp(kBadge);
            // Lower right of the avatar's circle.
            const QPointF at = c + QPointF(r * 0.70710678, r * 0.70710678);
            const QRectF box(at.x() - side / 2, at.y() - side / 2, side, side);
            p.setPen(QPen(Jb::page(dark()), dp(2)));
            p.setBrush(Jb::brand());
            p.drawEllipse(box);
            // An inset of 8 on each side leaves the icon 16 of the badge's 32 units.
            paintJbIcon(p, JbIcon::Camera, box.adjusted(dp(8), dp(8), -dp(8), -dp(8)), Qt::white);
            // The focus ring is drawn here because the target's own paintEvent() draws nothing and
            // the avatar would hide anything painted beneath it. It runs 3 units outside the
            // avatar.
            if (auto *owner = qobject_cast<MvPressable *>(parentWidget()); owner && owner->hasFocus()) {
                p.setPen(QPen(Jb::accent(dark()), dp(2)));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(c.x() - r - dp(3), c.y() - r - dp(3), 2 * (r + dp(3)), 2 * (r + dp(3))));
            }
        }
    };
    JbAvatar *m_avatar = nullptr;
    Badge *m_badge = nullptr;
};

// A tappable line of text (the public ID).
class TextTap : public MvPressable {
public:
    TextTap(const QString &name, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent)
    {
        setLabel(name);
    }
    void setText(const QString &text)
    {
        // The preferred width depends on the text, so the layout has to be told as well as the
        // painter. Without updateGeometry() a longer ID could stay elided in the old width.
        m_text = text;
        setAccessibleDescription(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // Asks for the full width of the text plus a little slack. When the layout grants less,
        // paintEvent() shortens the text with an ellipsis.
        return QSize(int(QFontMetricsF(uiFont(15)).horizontalAdvance(m_text)) + dpi(4),
                     int(QFontMetricsF(uiFont(15)).height() * 1.35));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(uiFont(15));
        // The accent colour marks the text as tappable, so it is withheld while the control is
        // inactive, even under the pointer.
        p.setPen(isActive() && (isHovered() || hasKeyboardFocus()) ? Jb::accent(dark()) : Jb::ink(dark()));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(uiFont(15)).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// The field of the custom-ID dialog: the text, its counter and the dialog's error.
class CustomIdBox : public MvView {
public:
    explicit CustomIdBox(const QString &current, QWidget *parent = nullptr) : MvView(parent)
    {
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(dpi(24), dpi(4), dpi(24), dpi(4));
        col->setSpacing(dpi(6));
        auto *note = settingsToneNote(L("4 到 16 位英文或数字。清空后别人看到固定数字 ID，这个自定义 ID 其他人也可以再用。"), 13,
                                     NoteTone::sub, isDark(this));
        col->addWidget(note);
        field = new QLineEdit(current);
        field->setPlaceholderText(L("自定义 ID"));
        field->setAccessibleName(L("自定义 ID"));
        // Also cuts an initial text that is longer, so the counter cannot go past 16/16.
        field->setMaxLength(kCustomIdMax);
        field->setFont(uiFont(15));
        field->setMinimumHeight(dpi(40));
        col->addWidget(field);
        auto *row = new QHBoxLayout;
        error = settingsNote(QString(), 13, settingsRed());
        count = settingsToneNote(QString(), 12, NoteTone::sub, isDark(this));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(error, 1);
        row->addWidget(count);
        col->addLayout(row);
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
        refresh();
    }
    // Counts the text as it stands in the field, spaces included, whereas the dialog trims before
    // saving: a four-letter ID with one space on each side shows 6/16 but is saved as four
    // characters.
    void refresh() { count->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(kCustomIdMax)); }
    void setError(const QString &text)
    {
        error->setText(text);
        // An empty message hides the label, so the box passes through here once at the start to
        // begin without an error.
        error->setVisible(!text.isEmpty());
    }
    bool hasHeightForWidth() const override { return true; }
    // The width does not matter to the answer; it follows the layout's current preferred height,
    // which changes when the error label appears or goes.
    int heightForWidth(int) const override { return layout()->sizeHint().height() + dpi(24); }

    QLineEdit *field = nullptr;
    QLabel *error = nullptr;
    QLabel *count = nullptr;
};

// The custom-ID dialog: "保存" checks the text and stays open with the error.
class CustomIdDialog : public SettingsFieldDialog {
public:
    explicit CustomIdDialog(const QString &current) : SettingsFieldDialog(QStringLiteral("customID"), L("自定义 ID"))
    {
        m_box = new CustomIdBox(current);
        // Hides the error label, which the box creates empty but not hidden.
        m_box->setError(QString());
        addContent(m_box);
        addButton(L("取消"), [this] { finish(); });
        addButton(L("保存"), [this] { save(); });
        watchField(m_box->field);
    }

protected:
    // Closes with the trimmed text only if mvCustomIdError() has no objection. Otherwise the
    // dialog stays open, keeps what was typed and shows the reason.
    void save() override
    {
        const QString text = m_box->field->text().trimmed();
        if (const std::optional<QString> error = mvCustomIdError(text)) {
            m_box->setError(*error);
            // The error label has just become visible or changed its text, so the height is worked
            // out again for the same width to make room for it.
            updateGeometry();
            resize(width(), heightForWidth(width()));
            return;
        }
        finish(text);
    }

private:
    CustomIdBox *m_box = nullptr;
};

} // namespace

// Trims before counting, so outer spaces do not use up the limit: five leading spaces and 100
// characters keep all 100, while 103 characters lose the last three. Counting graphemes instead of
// QString units means a composed emoji counts once and is not cut in half.
QString bioText(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    return graphemeCount(trimmed) > kBioMax ? graphemeLeft(trimmed, kBioMax) : trimmed;
}

QCoro::Task<std::optional<QString>> showCustomIdEditor(QWidget *context, QString current)
{
    Navigator *nav = dialogNavigator(context);
    // Without a navigator the dialog cannot be shown, and the caller gets the same answer as for a
    // cancelled one.
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new CustomIdDialog(current);
    co_return co_await nav->push<QString>(dialog, RouteOptions::dialog(settingsBarrier(), true));
}

EditProfilePage::EditProfilePage(EditProfileInputs inputs, QWidget *parent)
    : MvPage(parent), m_in(std::move(inputs)), m_face(m_in.faceURL)
{
    // Qt no longer clears the background with this attribute, so paintEvent() has to fill the
    // whole page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The order matters: refresh() uses the widgets without null checks, so build() comes first.
    // The custom ID is fetched last; until it arrives the ID line is made from an empty custom ID
    // and the user ID.
    build();
    refresh();
    startDetached(loadCustomID());
}

QString EditProfilePage::shownName() const
{
    // The null check lets this be called before build() has created the field. A field holding
    // only spaces counts as empty and gives the opening nickname.
    const QString typed = m_nickname ? m_nickname->text().trimmed() : QString();
    return typed.isEmpty() ? m_in.nickname : typed;
}

QString EditProfilePage::publicID() const { return mvPublicId(m_customID, m_in.userID); }

QWidget *EditProfilePage::initialFocus() { return m_nickname ? m_nickname->editor() : nullptr; }

void EditProfilePage::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The callbacks hold this guarded pointer instead of a bare one. It turns null when the page
    // is destroyed, and a late tap then does nothing.
    QPointer<EditProfilePage> self = this;
    m_bar = new PageBar(L("编辑资料"), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->goBack();
    });
    m_done = new AuthTextButton(L("完成"), [self] {
        if (self)
            startDetached(self->save());
    });
    m_bar->setAction(m_done);
    layout->addWidget(m_bar);

    auto *column = new FormColumn(640);
    column->setMargins(0, 12, 24);
    auto *target = new AvatarTarget([self] {
        if (self)
            startDetached(self->changeAvatar());
    });
    m_avatarButton = target;
    column->add(target, 0, FormColumn::Align::Centre);
    auto *hint = settingsToneNote(L("点击头像上传并裁剪"), 13, NoteTone::sub, isDark(this));
    hint->setAlignment(Qt::AlignCenter);
    column->add(hint, 6);
    m_view = new AuthTextButton(L("查看大图"), [self] {
        // The address is read at the moment of the tap, so after an upload the new picture opens.
        // The test repeats the one by which refresh() shows or hides this button.
        if (self && self->m_in.openFace && self->m_face.trimmed().startsWith(QLatin1String("http")))
            self->m_in.openFace(self, self->m_face, self->shownName());
    }, 13);
    column->add(m_view, 2, FormColumn::Align::Centre);

    m_nickname = new ProfileField(L("昵称"), L("聊天和好友列表里显示的名字"), m_in.nickname, 1, kNicknameMax);
    m_bio = new ProfileField(L("个性签名"), L("一段简短的自我介绍"), m_in.bio, 3, kBioMax);
    auto *fields = new QWidget;
    auto *fieldCol = new QVBoxLayout(fields);
    fieldCol->setContentsMargins(dpi(16), 0, dpi(16), 0);
    fieldCol->setSpacing(dpi(8));
    fieldCol->addWidget(m_nickname);
    fieldCol->addWidget(m_bio);
    m_errorLabel = settingsNote(QString(), 13, settingsRed());
    m_errorLabel->setAccessibleName(L("错误"));
    fieldCol->addWidget(m_errorLabel);
    column->add(fields, 12);
    // Typing a nickname refreshes the page because the avatar is made from the shown name as well
    // as the picture address. The bio needs no such link, as nothing else on the page displays it.
    connect(m_nickname, &ProfileField::textChanged, this, [self] {
        if (self)
            self->refresh();
    });

    // The ID block.
    auto *idBlock = new QWidget;
    auto *idRow = new QHBoxLayout(idBlock);
    idRow->setContentsMargins(dpi(16), dpi(12), dpi(12), dpi(12));
    auto *idCol = new QVBoxLayout;
    idCol->setSpacing(dpi(2));
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(dpi(4));
    labelRow->addWidget(settingsToneNote(L("用户 ID"), 15, NoteTone::ink, isDark(this)));
    m_edit = new JbRoundButton(JbIcon::Edit, [self] {
        if (self)
            startDetached(self->editCustom());
    });
    m_edit->setMetrics(4, 16);
    m_edit->setFixedSize(dpi(28), dpi(28));
    m_edit->setToolTip(L("修改"));
    m_edit->setLabel(L("修改"));
    labelRow->addWidget(m_edit);
    labelRow->addStretch(1);
    idCol->addLayout(labelRow);
    // The ID text opens the same editor as the pencil button beside its label. refresh() casts
    // m_idButton back to TextTap, so this member must keep holding one.
    auto *idTap = new TextTap(L("用户 ID"), [self] {
        if (self)
            startDetached(self->editCustom());
    });
    m_idButton = idTap;
    idCol->addWidget(idTap);
    idCol->addWidget(settingsToneNote(L("点 ID 可以修改。设置后别人看到的就是这个。"), 13, NoteTone::sub, isDark(this)));
    idRow->addLayout(idCol, 1);
    const auto accentIcon = [](JbIcon icon) {
        return [icon](QPainter &p, const QRectF &box, bool dark) { paintJbIcon(p, icon, box, Jb::accent(dark)); };
    };
    m_qr = new JbRoundButton(accentIcon(JbIcon::QrCode), [self] {
        if (!self || !self->m_in.api)
            return;
        // The card gets the nickname as it is typed now, saved or not, and the plain user ID, not
        // the custom one.
        startDetached(showUserQr(self, *self->m_in.api, self->m_nickname->text().trimmed(), self->m_in.userID));
    });
    m_qr->setToolTip(L("二维码"));
    m_qr->setLabel(L("二维码"));
    m_copy = new JbRoundButton(accentIcon(JbIcon::Copy), [self] {
        if (self)
            self->copyID();
    });
    m_copy->setToolTip(L("复制"));
    m_copy->setLabel(L("复制"));
    for (JbRoundButton *b : {m_qr, m_copy}) {
        b->setMetrics(4, 20);
        b->setFixedSize(dpi(40), dpi(40));
        idRow->addWidget(b, 0, Qt::AlignVCenter);
    }
    JbRowOptions email;
    email.title = L("邮箱");
    email.subtitle = m_in.email + QLatin1Char('\n') + L("仅自己可见");
    email.trailing = new QWidget; // not a control: no chevron
    column->add(new JbGroup({idBlock, new JbRow(email)}, L("账号")), 12);

    layout->addWidget(new FormScroll(column), 1);
}

// Copies the page's state into the widgets and is cheap enough in effect to run on each nickname
// change. While busy it disables the bar, "完成" and both ways into the ID editor. The avatar target
// stays active, so changeAvatar() has to turn taps away itself.
void EditProfilePage::refresh()
{
    m_done->setLabel(m_busy ? L("保存中") : L("完成"));
    m_done->setActive(!m_busy);
    m_bar->setEnabled(!m_busy);
    m_edit->setActive(!m_busy);
    static_cast<TextTap *>(m_idButton)->setActive(!m_busy);
    static_cast<TextTap *>(m_idButton)->setText(publicID());
    // The prefix test admits both http and https addresses. Without a viewer, or with an empty
    // address, the button disappears.
    m_view->setVisible(m_in.openFace && m_face.trimmed().startsWith(QLatin1String("http")));
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    auto *target = static_cast<AvatarTarget *>(m_avatarButton);
    // A fresh avatar is made on each refresh, since the name or the address may have changed;
    // setAvatar() deletes the old one.
    target->setAvatar(new JbAvatar(shownName(), kAvatarRadius, m_face));
}

void EditProfilePage::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void EditProfilePage::setError(const QString &error)
{
    m_error = error;
    refresh();
}

void EditProfilePage::envChanged(int changes)
{
    // Notes receive their colour when they are created, so a theme change has to recolour them.
    // The page is not rebuilt, which leaves the typed text alone.
    if (changes & UiChangeTheme)
        recolourNotes(this, dark());
}

void EditProfilePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

QCoro::Task<void> EditProfilePage::loadCustomID()
{
    if (!m_in.api)
        co_return;
    // Has to be created before the first wait, while the page surely exists.
    CoGuard alive(this);
    // This copy keeps the service alive until the call ends, even if the page and its inputs are
    // destroyed during the wait.
    const std::shared_ptr<SocialApi> api = m_in.api;
    const QStringList ids{m_in.userID};
    const QHash<QString, QString> found = co_await api->customIDsOf(ids);
    if (!alive)
        co_return;
    // A user missing from the answer gives an empty string, which is how "no custom ID" is kept
    // here.
    m_customID = found.value(m_in.userID);
    refresh();
}

// Writes the nickname, the bio and the current avatar address together. A second call during a
// running write returns at once, and an empty nickname is refused before anything is sent.
QCoro::Task<void> EditProfilePage::save()
{
    if (m_busy || !m_in.api)
        co_return;
    const QString nickname = m_nickname->text().trimmed();
    if (nickname.isEmpty()) {
        setError(L("昵称不能为空"));
        co_return;
    }
    // Cleared before setBusy(), whose refresh then removes the old message from the screen.
    m_error.clear();
    setBusy(true);
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> api = m_in.api;
    const QString bio = bioText(m_bio->text());
    ProfileChange change;
    change.faceURL = m_face;
    QCoro::Task<void> write = api->updateProfile(bio, nickname, change);
    const CallOutcome<bool> out = co_await awaitCall(std::move(write));
    if (!alive)
        co_return;
    // Set directly instead of through setBusy(), so that the outcome is recorded first and one
    // refresh() shows both.
    m_busy = false;
    if (out.value) {
        refresh();
        // Nothing touches the page after this call, since closing may end its life.
        close(true);
        co_return;
    }
    if (!out.failure.isEmpty())
        m_error = out.failure;
    refresh();
}

// Runs in three steps: pick a picture, cut it square, then upload it and write the profile. The
// page is marked busy only for the last step, so it stays usable during the first two, and m_busy
// is tested again after each of them. If the user starts a save while the picker is open, the
// picked picture is dropped.
QCoro::Task<void> EditProfilePage::changeAvatar()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    std::optional<PickedFile> picked;
    QString pickFailure;
    try {
        if (m_in.pick) {
            // The local copy keeps the callable and whatever it captured alive while its coroutine
            // is suspended, even if the page goes away with m_in.
            const auto pick = m_in.pick;
            picked = co_await pick();
        } else {
            picked = co_await pickLocalFile(QStringLiteral("image/*"));
        }
    } catch (const PickException &e) {
        // Only remembered here and shown further down, after the guard has confirmed that the page
        // still exists.
        pickFailure = e.message;
    } catch (const ChatApiException &e) {
        pickFailure = e.message;
    } catch (const std::exception &) {
        // The picker failed without a message: nothing was picked.
    }
    if (!alive || m_busy)
        co_return;
    if (!pickFailure.isEmpty()) {
        setError(pickFailure);
        co_return;
    }
    if (!picked)
        co_return;
    QByteArray bytes = picked->bytes;
    // A picker may hand over the content or only a path; content wins. If the file cannot be
    // opened, the bytes stay empty and go on to the cutting step like that.
    if (bytes.isEmpty() && !picked->path.isEmpty()) {
        QFile file(picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    const SquarePicture square = m_in.square ? m_in.square : centreSquarePicture();
    const QString title = L("裁剪头像");
    const std::optional<QByteArray> png = co_await square(this, bytes, title);
    // No picture back from the cutting step ends the change quietly, with no error shown.
    if (!alive || !png || m_busy)
        co_return;
    setBusy(true);
    const std::shared_ptr<SocialApi> api = m_in.api;
    // The profile write carries the bio and name along with the picture, so text typed but not yet
    // saved is sent too. An emptied nickname field does not stop the upload as it stops save();
    // shownName() supplies the opening nickname instead.
    const QString bio = bioText(m_bio->text());
    const QString name = shownName();
    QString failure;
    std::optional<QString> address;
    try {
        const QString url =
            co_await api->uploadBytes(*png, QStringLiteral("image/png"), QStringLiteral("avatar.png"));
        ProfileChange change;
        change.faceURL = url;
        co_await api->updateProfile(bio, name, change);
        // Filled only after both calls have succeeded. If the upload works but the profile write
        // throws, m_face keeps the old address and the page goes on showing the old picture.
        address = url;
    } catch (const ChatApiException &e) {
        failure = e.message;
    } catch (const std::exception &) {
        // Not a service refusal: the step ends without a message.
    }
    if (!alive)
        co_return;
    m_busy = false;
    if (address) {
        m_face = *address;
        // Remembered for goBack(), which reports it to whoever opened the page.
        m_changed = true;
        m_error.clear();
    } else if (!failure.isEmpty()) {
        m_error = failure;
    }
    refresh();
}

// Asks for the new ID first and marks the page busy only for the write. The state is tested again
// after the dialog, as another write may have started while it was open. Results appear as toasts,
// leaving m_error alone.
QCoro::Task<void> EditProfilePage::editCustom()
{
    if (m_busy || !m_in.api)
        co_return;
    CoGuard alive(this);
    const QString current = m_customID;
    const std::optional<QString> text = co_await showCustomIdEditor(this, current);
    if (!alive || !text || m_busy)
        co_return;
    setBusy(true);
    const std::shared_ptr<SocialApi> api = m_in.api;
    const QString wanted = *text;
    QCoro::Task<QString> write = api->setCustomID(wanted);
    const CallOutcome<QString> out = co_await awaitCall(std::move(write));
    if (!alive)
        co_return;
    m_busy = false;
    if (out.value) {
        // The service's answer is kept, not the typed text, so the page shows what was actually
        // stored.
        m_customID = *out.value;
        showCenterToast(this, m_customID.isEmpty() ? L("已清除自定义 ID，别人将看到固定数字 ID") : L("自定义 ID 已更新"));
    } else if (!out.failure.isEmpty()) {
        showCenterToast(this, out.failure);
    }
    refresh();
}

void EditProfilePage::copyID()
{
    if (auto *clip = QGuiApplication::clipboard())
        clip->setText(publicID());
    if (isMounted(this))
        showCenterToast(this, L("已复制用户 ID"));
}

void EditProfilePage::goBack()
{
    // Ignored while a write runs, matching willPop(). Edits to the nickname or bio that have not
    // been sent are dropped.
    if (!m_busy)
        close(m_changed);
}

} // namespace mv
