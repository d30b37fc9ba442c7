#pragma once
// DevicesPage ("登录设备"): the devices signed in to the account, this one first, with
// renaming, ending one other session, all others, or the ones idle for 30 days. While
// shown it quietly reloads the list every 4 seconds; a list that did not change leaves
// the rows as they are. Without this installation's device ID no entry is this device,
// and every action that ends a session is disabled (it would end this one too).

#include "services/login_device.h"
#include "ui/kit/jb_ink.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_rows.h"
#include "ui/toolkit/text_tools.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace mv {

class AuthTextButton;
class JbRow;
class SocialApi;

inline constexpr int64_t kDevicesRefreshMs = 4000;

// A red text button (the row's "结束").
class DeviceDropButton : public JbPressable {
    Q_OBJECT
public:
    DeviceDropButton(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// One device: its icon, title and line; for another device the "结束" button.
class DeviceRow : public SettingsPressRow {
    Q_OBJECT
public:
    DeviceRow(const LoginDevice &device, bool mine, QString line, std::function<void()> onTap,
              std::function<void()> onDrop, QWidget *parent = nullptr);
    const LoginDevice &device() const { return m_device; }
    bool mine() const { return m_mine; }
    QString line() const { return m_line; }
    DeviceDropButton *dropButton() const { return m_drop; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    LoginDevice m_device;
    bool m_mine;
    QString m_line;
    DeviceDropButton *m_drop = nullptr;
};

// The rename dialog: the text in the field when saved (not trimmed), or none.
QCoro::Task<std::optional<QString>> showDeviceNameDialog(QWidget *context, QString name);

class DevicesPage : public SettingsPage {
    Q_OBJECT
public:
    DevicesPage(std::shared_ptr<SocialApi> api, QString deviceID, QWidget *parent = nullptr);
    ~DevicesPage() override;

    bool loading() const { return m_loading; }
    const QList<LoginDevice> &devices() const { return m_devices; }
    QList<LoginDevice> mine() const;
    QList<LoginDevice> others() const;
    // Whether actions that end a session are offered (this device is known).
    bool canEnd() const { return !m_deviceID.isEmpty(); }
    // How often the rows were built (a refresh that changed nothing builds none).
    int builds() const { return m_builds; }
    QList<DeviceRow *> rows() const;
    JbRow *dropOthersRow() const { return m_dropOthers; }
    JbRow *dropStaleRow() const { return m_dropStale; }

    QCoro::Task<void> load(bool quiet = false);
    QCoro::Task<void> openDevice(LoginDevice device);
    QCoro::Task<void> rename(LoginDevice device);
    QCoro::Task<void> dropOne(LoginDevice device);
    QCoro::Task<void> dropOthers();
    QCoro::Task<void> dropStale();

protected:
    void envChanged(int changes) override;

private:
    void build();
    void take(const QList<LoginDevice> &devices);
    void scheduleRefresh();
    QCoro::Task<void> change(QCoro::Task<QList<LoginDevice>> call);

    std::shared_ptr<SocialApi> m_api;
    QString m_deviceID;
    bool m_loading = true;
    QList<LoginDevice> m_devices;
    uint64_t m_timer = 0;
    int m_builds = 0;
    JbRow *m_dropOthers = nullptr;
    JbRow *m_dropStale = nullptr;
};

} // namespace mv
