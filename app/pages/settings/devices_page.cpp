/*
 * Shows the account's devices and keeps the list current while the page is open. Loads and changes
 * both hand the device list they receive to one method, which rebuilds the body only for the first
 * answer or a different list. Each finished load schedules the next quiet one, so the refresh is a
 * chain of single timers. Taps start detached coroutines that ask for confirmation or a name, call
 * the service and show the returned list. The device ID given at construction decides which
 * entries count as this device.
 */
#include "pages/settings/devices_page.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/device_labels.h"
#include "pages/settings/settings_call.h"
#include "pages/settings/settings_dialog.h"
#include "pages/settings/settings_look.h"
#include "services/person.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace mv {

namespace {

constexpr double kRowPadH = 16;
constexpr double kIcon = 24;
constexpr double kDeviceNameMax = 24;

enum class DeviceKind { iphone, android, computer };

// Any platform value other than these four, 0 included, falls through to the computer icon.
DeviceKind kindOf(int64_t platform)
{
    if (platform == 1 || platform == 9)
        return DeviceKind::iphone;
    if (platform == 2 || platform == 8)
        return DeviceKind::android;
    return DeviceKind::computer;
}

void paintDeviceIcon(QPainter &p, DeviceKind kind, const QRectF &box, const QColor &colour)
{
    if (kind == DeviceKind::computer) {
        paintJbIcon(p, JbIcon::Devices, box, colour);
        return;
    }
    // The pen, brush and render hint set below are undone by the restore, so the caller goes on
    // with its own painter state.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // In a 24 wide box the body is 12.48 by 20.64, centred, with a corner radius of about 3.5 for
    // the iphone kind and 1.75 for android.
    const double w = box.width() * 0.52;
    const double h = box.height() * 0.86;
    const QRectF body(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
    p.setPen(QPen(colour, box.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, w * (kind == DeviceKind::iphone ? 0.28 : 0.14), w * (kind == DeviceKind::iphone ? 0.28 : 0.14));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (kind == DeviceKind::iphone) {
        // The notch.
        p.drawRoundedRect(QRectF(body.center().x() - w * 0.2, body.top() + h * 0.06, w * 0.4, h * 0.06), h * 0.03, h * 0.03);
    } else {
        // The camera dot.
        const double r = w * 0.07;
        p.drawEllipse(QPointF(body.center().x(), body.top() + h * 0.1), r, r);
    }
    p.restore();
}

// The rename dialog's field (at most 24 characters, no counter).
class DeviceNameDialog : public SettingsFieldDialog {
public:
    explicit DeviceNameDialog(const QString &name) : SettingsFieldDialog(QStringLiteral("deviceName"), L("设备名称"))
    {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(dpi(24), dpi(4), dpi(24), dpi(8));
        auto *edit = new QLineEdit(name);
        edit->setPlaceholderText(L("例如家里的、公司 iPad"));
        edit->setAccessibleName(L("设备名称"));
        // QLineEdit applies the limit to the text it already holds too, so a longer current name
        // is cut to 24 characters when the dialog opens.
        edit->setMaxLength(int(kDeviceNameMax));
        edit->setFont(uiFont(15));
        edit->setMinimumHeight(dpi(40));
        col->addWidget(edit);
        addContent(box);
        // Finishing without a value is what the rename code sees as no answer.
        addButton(L("取消"), [this] { finish(); });
        addButton(L("保存"), [this] { save(); });
        watchField(edit);
    }

protected:
    // An emptied field is still an answer: it passes an empty string on, and the rename goes ahead
    // with an empty alias.
    void save() override { finish(field()->text()); }
};

QLabel *pageNote(const QString &text, double size, bool dark)
{
    QLabel *l = settingsNote(text, size, Jb::sub(dark), dpi(28));
    l->setContentsMargins(dpi(28), dpi(4), dpi(28), dpi(4));
    return l;
}

// The progress ring in the middle of the page while the first load runs.
class LoadingRing : public MvView {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = dp(14);
        const QRectF ring(width() / 2.0 - r, height() / 2.0 - r, 2 * r, 2 * r);
        p.setPen(QPen(Jb::line(dark()), dp(3)));
        p.drawEllipse(ring);
        p.setPen(QPen(Jb::accent(dark()), dp(3), Qt::SolidLine, Qt::RoundCap));
        // Over the full track, the accent part starts at twelve o'clock and runs 100 degrees
        // clockwise; Qt takes sixteenths of a degree.
        p.drawArc(ring, 90 * 16, -100 * 16);
    }
};

} // namespace

// ---------------------------------------------------------------- DeviceDropButton

DeviceDropButton::DeviceDropButton(const QString &label, std::function<void()> onTap, QWidget *parent)
    : JbPressable(std::move(onTap), parent), m_text(label)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize DeviceDropButton::sizeHint() const
{
    // The font must match the one in paintEvent, or the text would no longer fit its 10 of padding
    // on each side. Rounding up keeps a fractional text width from being cut.
    return QSize(int(std::ceil(QFontMetricsF(uiFont(14, 500)).horizontalAdvance(m_text) + 2 * dp(10))), dpi(32));
}

void DeviceDropButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), dp(8), dp(8));
    if (isActive())
        ink().paint(p, shape, dark());
    if (hasFocus()) {
        p.setPen(QPen(Jb::accent(dark()), dp(1.5)));
        p.drawPath(shape);
    }
    p.setFont(uiFont(14, 500));
    // An inactive button paints no ink and its text at 40% opacity.
    p.setPen(isActive() ? settingsRed() : Jb::alpha(settingsRed(), 0.4));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------- DeviceRow

DeviceRow::DeviceRow(const LoginDevice &device, bool mine, QString line, std::function<void()> onTap,
                     std::function<void()> onDrop, QWidget *parent)
    : SettingsPressRow(std::move(onTap), parent), m_device(device), m_mine(mine), m_line(std::move(line))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(device.title());
    setAccessibleDescription(m_line);
    // This device's row gets no button; m_drop stays null there, which the layout and the painting
    // both test.
    if (!mine) {
        m_drop = new DeviceDropButton(L("结束"), std::move(onDrop), this);
        // Every button shows the same word, so its label adds the device title to tell them apart.
        m_drop->setLabel(L("结束") + QLatin1Char(' ') + device.title());
    }
}

int DeviceRow::heightForWidth(int) const { return dpi(64); }

QSize DeviceRow::sizeHint() const { return QSize(dpi(320), dpi(64)); }

void DeviceRow::resizeEvent(QResizeEvent *)
{
    if (m_drop) {
        const QSize s = m_drop->sizeHint();
        // The button reaches 8 into the row's padding to make up for its own inner padding. At
        // scale 1, in a 400 wide row, a 48 wide button sits at 400 - 16 - 48 + 8 = 344 and ends at
        // 392.
        m_drop->setGeometry(width() - int(dp(kRowPadH)) - s.width() + dpi(8), (height() - s.height()) / 2, s.width(),
                            s.height());
    }
}

void DeviceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPress(p, isActive());
    const bool d = dark();
    const double x0 = dp(kRowPadH);
    paintDeviceIcon(p, kindOf(m_device.platform), QRectF(x0, (height() - dp(kIcon)) / 2, dp(kIcon), dp(kIcon)),
                    m_mine ? Jb::accent(d) : Jb::sub(d));
    const double tx = x0 + dp(kIcon) + dp(16);
    // The text stops 8 before the button, or 8 before the right padding when there is none. For
    // the 400 wide row above, the text starts at 56 and gets 336 - 56 = 280, against 320 in this
    // device's row.
    const double right = (m_drop ? m_drop->x() : width() - dp(kRowPadH)) - dp(8);
    const double w = std::max(0.0, right - tx);
    const QFont title = uiFont(15, 500);
    const QFont line = uiFont(12.5);
    p.setFont(title);
    p.setPen(Jb::ink(d));
    p.drawText(QRectF(tx, dp(11), w, dp(22)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(m_device.title(), Qt::ElideRight, w));
    p.setFont(line);
    p.setPen(Jb::sub(d));
    p.drawText(QRectF(tx, dp(34), w, dp(18)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(line).elidedText(m_line, Qt::ElideRight, w));
}

QCoro::Task<std::optional<QString>> showDeviceNameDialog(QWidget *context, QString name)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new DeviceNameDialog(name);
    co_return co_await nav->push<QString>(dialog, RouteOptions::dialog(settingsBarrier(), true));
}

// ---------------------------------------------------------------- DevicesPage

DevicesPage::DevicesPage(std::shared_ptr<SocialApi> api, QString deviceID, QWidget *parent)
    : SettingsPage(L("登录设备"), parent), m_api(std::move(api)), m_deviceID(std::move(deviceID))
{
    // m_loading is still true here, so this first build puts up the ring before the load starts.
    build();
    startDetached(load(false));
}

DevicesPage::~DevicesPage()
{
    // 0 means that no refresh is pending.
    if (m_timer)
        clock().cancel(m_timer);
}

QList<LoginDevice> DevicesPage::mine() const
{
    QList<LoginDevice> out;
    for (const LoginDevice &d : m_devices)
        if (!m_deviceID.isEmpty() && d.id == m_deviceID)
            out << d;
    return out;
}

QList<LoginDevice> DevicesPage::others() const
{
    QList<LoginDevice> out;
    for (const LoginDevice &d : m_devices)
        if (m_deviceID.isEmpty() || d.id != m_deviceID)
            out << d;
    return out;
}

QList<DeviceRow *> DevicesPage::rows() const { return body() ? body()->findChildren<DeviceRow *>() : QList<DeviceRow *>{}; }

void DevicesPage::envChanged(int changes)
{
    if (changes & UiChangeLang) {
        pageBar()->setTitle(L("登录设备"));
        build();
    }
}

void DevicesPage::take(const QList<LoginDevice> &devices)
{
    const bool wasLoading = m_loading;
    m_loading = false;
    // An unchanged list leaves the rows as they are.
    if (!wasLoading && devices == m_devices)
        return;
    m_devices = devices;
    build();
}

void DevicesPage::build()
{
    // These point into the body about to be replaced, so they are cleared before the early return
    // for the ring.
    m_dropOthers = nullptr;
    m_dropStale = nullptr;
    ++m_builds;
    if (m_loading) {
        setBody(new LoadingRing);
        return;
    }
    QPointer<DevicesPage> self = this;
    // Read once, so that all rows and the stale check are judged against the same moment.
    const int64_t now = nowMs();
    const auto rowFor = [self, now](const LoginDevice &d, bool isMine, bool canEnd) {
        std::function<void()> drop;
        if (!isMine && canEnd)
            drop = [self, d] {
                if (self)
                    startDetached(self->dropOne(d));
            };
        auto *row = new DeviceRow(d, isMine, deviceLine(d, isMine, now), [self, d] {
            if (self)
                startDetached(self->openDevice(d));
        }, [] {});
        // The row is made with an empty drop action and the real one is set here. Without an
        // action the button is shown but inactive.
        if (row->dropButton()) {
            row->dropButton()->setOnTap(drop);
            row->dropButton()->setActive(bool(drop));
        }
        return row;
    };
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    QList<QWidget *> current;
    for (const LoginDevice &d : mine())
        current << rowFor(d, true, canEnd());
    // No entry matched this device, because its ID is empty or not in the list. A plain row
    // without a tap stands in, so the group is not left blank.
    if (current.isEmpty()) {
        JbRowOptions here;
        here.icon = JbGlyph(JbIcon::Devices);
        here.title = L("这台设备");
        here.subtitle = L("当前会话");
        current << new JbRow(here);
    }
    column->add(new JbGroup(current, L("当前设备"), 56));
    const QList<LoginDevice> rest = others();
    QList<QWidget *> otherRows;
    bool anyStale = false;
    for (const LoginDevice &d : rest) {
        otherRows << rowFor(d, false, canEnd());
        // Only other devices are looked at, so an old time on this device alone does not bring up
        // the clean-up row.
        anyStale = anyStale || isStale(d, now);
    }
    if (otherRows.isEmpty()) {
        column->add(new JbGroup({}, L("其他设备"), 56));
        column->add(pageNote(L("没有其他设备登录这个账号。最多 %s 台设备可以同时在线，消息都会收到。", kDeviceLimit), 14, dark()));
    } else {
        column->add(new JbGroup(otherRows, L("其他设备"), 56));
        // With kDeviceLimit at 5 the note speaks of 5 devices and of the 6th login.
        column->add(pageNote(L("同一账号最多同时登录 %s 台设备。第 %s 台登录时，最早登录的那台会退出。", kDeviceLimit,
                           kDeviceLimit + 1),
                         13, dark()));
        JbRowOptions all;
        all.title = L("结束其他会话");
        all.danger = true;
        if (canEnd())
            all.onTap = [self] {
                if (self)
                    startDetached(self->dropOthers());
            };
        m_dropOthers = new JbRow(all);
        m_dropOthers->setEnabled(canEnd());
        QList<QWidget *> actions{m_dropOthers};
        if (anyStale) {
            JbRowOptions stale;
            stale.title = L("清理 30 天未活跃的设备");
            stale.danger = true;
            stale.onTap = [self] {
                if (self)
                    startDetached(self->dropStale());
            };
            m_dropStale = new JbRow(stale);
            actions << m_dropStale;
        }
        column->add(new JbGroup(actions));
    }
    setBody(new FormScroll(column));
}

void DevicesPage::scheduleRefresh()
{
    // Loads can overlap, for example one called from outside during a quiet one. Cancelling the
    // earlier timer keeps a single refresh chain.
    if (m_timer)
        clock().cancel(m_timer);
    QPointer<DevicesPage> self = this;
    m_timer = clock().schedule(kDevicesRefreshMs, [self] {
        if (!self)
            return;
        // The timer has fired, so its handle is dropped before anything could try to cancel it.
        self->m_timer = 0;
        // A closed page asks no more, even before it is gone.
        if (isMounted(self))
            startDetached(self->load(true));
    }, this);
}

QCoro::Task<void> DevicesPage::load(bool quiet)
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> api = m_api;
    QCoro::Task<Person> read = api->myself();
    const CallOutcome<Person> out = co_await awaitCall(std::move(read));
    if (!alive)
        co_return;
    if (out.value) {
        take(out.value->devices);
    } else if (m_loading) {
        m_loading = false;
        build();
    }
    // Quiet refreshes stay silent on failure; otherwise a lost connection could raise a toast
    // every few seconds.
    if (!out.failure.isEmpty() && !quiet)
        showCenterToast(this, out.failure);
    // Runs after failures as well, so the list recovers by itself. The wait starts once the answer
    // is in, so a slow call delays the next one instead of overlapping with it.
    scheduleRefresh();
}

// The device is taken by value because a refresh can replace m_devices while the menu is open.
QCoro::Task<void> DevicesPage::openDevice(LoginDevice device)
{
    CoGuard alive(this);
    const bool isMine = !m_deviceID.isEmpty() && device.id == m_deviceID;
    QList<JbChoice<QString>> choices{{QStringLiteral("rename"), L("改个名字"), false}};
    // Renaming is offered for each device, ending only for another one and only when this device's
    // ID is known.
    if (!isMine && canEnd())
        choices.append({QStringLiteral("drop"), L("结束这个会话"), true});
    const QString title = device.title();
    const QString body = deviceDetail(device, isMine, nowMs());
    const std::optional<QString> picked = co_await showJbChoices<QString>(this, choices, title, body);
    if (!alive || !picked)
        co_return;
    if (*picked == QLatin1String("rename"))
        co_await rename(device);
    else if (*picked == QLatin1String("drop"))
        co_await dropOne(device);
}

// The common end of the rename and drop actions. The call answers with the new device list, which
// goes through take(), so no separate reload is needed. On failure the old list stays, and a toast
// appears only if there is a text for it.
QCoro::Task<void> DevicesPage::change(QCoro::Task<QList<LoginDevice>> call)
{
    CoGuard alive(this);
    const CallOutcome<QList<LoginDevice>> out = co_await awaitCall(std::move(call));
    if (!alive)
        co_return;
    if (out.value)
        take(*out.value);
    else if (!out.failure.isEmpty())
        showCenterToast(this, out.failure);
}

QCoro::Task<void> DevicesPage::rename(LoginDevice device)
{
    CoGuard alive(this);
    // The field starts with the user's own name for the device, or with the title when none was
    // given.
    const QString current = device.alias.isEmpty() ? device.title() : device.alias;
    const std::optional<QString> name = co_await showDeviceNameDialog(this, current);
    if (!alive || !name)
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    const QString alias = *name;
    const QString id = device.id;
    co_await change(api->renameDevice(alias, id));
}

QCoro::Task<void> DevicesPage::dropOne(LoginDevice device)
{
    // Repeats the check made for the button, since this method can be called directly. With an
    // empty ID the call could not name the session to keep.
    if (!canEnd())
        co_return;
    CoGuard alive(this);
    const QString title = L("结束会话");
    const QString body = L("「%s」会退出这个账号，需要重新登录。", device.title());
    const bool sure = co_await confirmTwice(this, title, body);
    if (!alive || !sure)
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    const QString keep = m_deviceID;
    // Naming one ID limits the call to that device; dropOthers() leaves this argument out.
    const QString only = device.id;
    co_await change(api->dropDevices(keep, only));
}

QCoro::Task<void> DevicesPage::dropOthers()
{
    if (!canEnd())
        co_return;
    CoGuard alive(this);
    const QString title = L("结束其他会话");
    const QString body = L("其他设备会退出这个账号。这台设备保持登录。");
    // The page may close while the confirmation is open, so both the guard and the answer are
    // checked before the call is made.
    const bool sure = co_await confirmTwice(this, title, body);
    if (!alive || !sure)
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    const QString keep = m_deviceID;
    co_await change(api->dropDevices(keep));
}

QCoro::Task<void> DevicesPage::dropStale()
{
    CoGuard alive(this);
    const QString title = L("清理未活跃设备");
    const QString body = L("超过 30 天没有活跃的设备会从这个列表里去掉。这台设备会保留。");
    const bool sure = co_await confirmTwice(this, title, body);
    if (!alive || !sure)
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    const QString keep = m_deviceID;
    // The cut-off is taken after the confirmation, not from when the rows were built. It mirrors
    // isStale: with the clock at 2,600,000,000 it is 8,000,000, and a device last seen before that
    // is more than 30 days idle.
    const int64_t before = nowMs() - kStaleAfterMs;
    co_await change(api->dropStaleDevices(keep, before));
}

} // namespace mv
