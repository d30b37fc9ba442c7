/*
 * Lays out the form for a new channel and runs its two coroutines, one choosing a picture and one
 * sending the form. Changes of state go into m_public, m_face and m_busy, and refresh() then
 * carries them to the widgets. While m_busy is set, neither coroutine can be started. create()
 * copies the form before it first suspends, and the picture goes up second because the upload
 * needs the id of the channel just made.
 */
#include "pages/channels/create_channel_page.h"

#include "account/auth_widgets.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "pages/channels/channel_picture.h"
#include "pages/settings/profile_field.h"
#include "pages/settings/settings_rows.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

namespace {

// The round picture button: an accent circle with a plus until a picture is chosen.
class FaceButton : public MvPressable {
public:
    explicit FaceButton(std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        setLabel(L(QStringLiteral("裁剪头像")));
        setFixedSize(dpi(64), dpi(64));
    }
    void setPicture(const std::optional<QByteArray> &png)
    {
        // Bytes that don't decode give a null image, as no bytes do, so paintEvent() falls back to
        // the plus.
        m_picture = png ? QImage::fromData(*png) : QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget, where it would
        // otherwise be cut flat.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath circle;
        circle.addEllipse(box);
        if (!m_picture.isNull()) {
            p.setClipPath(circle);
            // The image is stretched to fill the box, so it must already be square to keep its
            // proportions; the clip only rounds it.
            p.drawImage(box, m_picture);
            p.setClipping(false);
        } else {
            p.fillPath(circle, QColor(0x1A7FFB));
            QPen pen(Qt::white, dp(2.5));
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const QPointF c = box.center();
            const double r = dp(10);
            p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
            p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
        }
        if (hasKeyboardFocus() || isHovered()) {
            p.setPen(QPen(Jb::accent(dark()), dp(2)));
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
        }
    }

private:
    QImage m_picture;
};

// The text is returned without a parent; adding it to the form's layout gives it an owner.
JbText *plainText(const QString &text, double size, std::function<QColor(bool)> colour, int weight = 400)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    return new JbText(text, s);
}

} // namespace

CreateChannelPage::CreateChannelPage(Inputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("createChannelPage"));
    setAccessibleName(L(QStringLiteral("新建频道")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The callbacks hold a guarded pointer, so one that fires after the page is destroyed does
    // nothing.
    const QPointer<CreateChannelPage> self = this;
    auto *bar = new PageBar(L(QStringLiteral("新建频道")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    m_create = new AuthTextButton(L(QStringLiteral("创建")), [self] {
        if (self)
            startDetached(self->create());
    });
    bar->setAction(m_create);
    layout->addWidget(bar);

    QScrollArea *scroll = jbScrollArea();
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget;
    form->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(dpi(16), dpi(16), dpi(16), dpi(24));
    col->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(dpi(14));
    auto *faceButton = new FaceButton([self] {
        if (self)
            startDetached(self->pickFace());
    });
    // FaceButton is local to this file, so the member keeps the base type and refresh() casts it
    // back. Anything else stored here would break that cast.
    m_faceButton = faceButton;
    top->addWidget(faceButton, 0, Qt::AlignTop);
    m_name = new ProfileField(L(QStringLiteral("频道名称")), QString(), QString(), 1, kChannelNameMax);
    top->addWidget(m_name, 1);
    col->addLayout(top);
    col->addSpacing(dpi(14));
    m_about = new ProfileField(L(QStringLiteral("简介（可不填）")), QString(), QString(), 5, kChannelAboutMax);
    col->addWidget(m_about);
    col->addSpacing(dpi(8));
    col->addWidget(plainText(L(QStringLiteral("频道类型")), 14, [](bool d) { return Jb::accent(d); }, 600));
    // The order matters: refresh() takes row 0 as private and row 1 as public. The initial false
    // matches m_public's default.
    m_kinds = makeChoiceRows<bool>(
        {{false, L(QStringLiteral("私有频道")), L(QStringLiteral("没有频道链接，只有收到你邀请卡片的人才能加入"))},
         {true, L(QStringLiteral("公开频道")), L(QStringLiteral("有频道链接，拿到链接或频道名片的人都能查看和加入"))}},
        false, [self](bool value) {
            if (self)
                self->setPublic(value);
        });
    for (SettingsChoiceRow *row : m_kinds)
        col->addWidget(row);
    col->addSpacing(dpi(8));
    auto *rules = plainText(
        L(QStringLiteral("频道里只有你能发内容，订阅者不能回复。订阅者看不到彼此，也看不到这个频道是谁创建的。")), 13,
        [](bool d) { return Jb::sub(d); });
    col->addWidget(rules);
    col->addStretch();
    scroll->setWidget(form);
    // setWidget() switches the form's auto-fill back on, so turning it off earlier is not enough.
    form->setAutoFillBackground(false); // the page paints its own background
    layout->addWidget(scroll, 1);
    // This has to come last, since refresh() uses the rows, the create button and the face button
    // without null checks.
    refresh();
}

void CreateChannelPage::setPublic(bool isPublic)
{
    // A change made while create() is waiting moves the rows but not the request, which carries
    // its own copy.
    m_public = isPublic;
    refresh();
}

void CreateChannelPage::refresh()
{
    m_kinds.at(0)->setSelected(!m_public);
    m_kinds.at(1)->setSelected(m_public);
    m_create->setLabel(m_busy ? L(QStringLiteral("创建中")) : L(QStringLiteral("创建")));
    m_create->setActive(!m_busy);
    m_faceButton->setActive(!m_busy);
    static_cast<FaceButton *>(m_faceButton)->setPicture(m_face);
}

QCoro::Task<> CreateChannelPage::pickFace()
{
    if (m_busy)
        co_return;
    // The page can be destroyed while the picker is open, so members may be touched after the
    // await only once this guard has been tested.
    CoGuard alive(this);
    // Copies in the coroutine's frame stay valid even if the page, and m_in with it, goes away
    // during the await.
    const PicturePicker pick = m_in.pick;
    const SquarePicture square = m_in.square;
    const std::optional<QByteArray> png = co_await pickChannelPicture(this, pick, square);
    if (!png || !alive)
        co_return; // a cancelled crop keeps the picture chosen before
    m_face = *png;
    refresh();
}

QCoro::Task<> CreateChannelPage::create()
{
    if (m_busy)
        co_return;
    // A name of spaces alone trims to empty and is refused here, before m_busy is set, so the form
    // stays usable.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        showCenterToast(this, L(QStringLiteral("请填写频道名称")));
        co_return;
    }
    CoGuard alive(this);
    // What is sent is what the form held when the press came.
    const QString about = m_about->text().trimmed();
    const bool isPublic = m_public;
    const std::optional<QByteArray> face = m_face;
    // Holding the services here keeps them alive until the coroutine ends, even if the page is
    // gone by then.
    std::shared_ptr<ChannelApi> api = m_in.api;
    std::shared_ptr<SocialApi> social = m_in.social;
    // Set before the first suspension, so a second press returns at the top instead of making a
    // second channel.
    m_busy = true;
    refresh();
    // Still empty after a ChatApiException, which skips the upload and leaves the form open for
    // another try.
    std::optional<ChannelInfo> made;
    try {
        made = co_await api->create(name, about, isPublic);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    }
    // There is no test of the guard here: once the channel exists, its picture is still sent if
    // the page has gone. Only the toasts need the page.
    if (made && face) {
        // Turns true only after both the upload and the update succeed. If either throws, made
        // keeps the value from the first call, so the page still closes with a valid channel.
        bool pictured = false;
        try {
            const QString id = made->id;
            const QByteArray bytes = *face;
            const QString type = QStringLiteral("image/png");
            const QString fileName = QStringLiteral("channel.png");
            const QString url = co_await social->uploadChannelBytes(id, bytes, type, fileName);
            json::object changes;
            changes["face"] = jstr(url);
            made = co_await api->update(id, changes);
            pictured = true;
        } catch (const std::exception &) {
            // The channel stands without its picture; the owner can set it later.
        }
        if (!pictured && alive)
            showCenterToast(this, L(QStringLiteral("头像没有上传成功，可以在频道资料里再换")));
    }
    // Everything below touches members, so a destroyed page must leave here.
    if (!alive)
        co_return;
    m_busy = false;
    if (made) {
        // On success refresh() is skipped, so the button keeps its busy look while the page
        // closes.
        close(QVariant::fromValue(*made));
        co_return;
    }
    refresh();
}

QWidget *CreateChannelPage::initialFocus() { return m_name->editor(); }

void CreateChannelPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The scroll viewport and the form fill nothing themselves, so this colour shows through
    // behind them.
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
