/*
 * Builds the name, system and code under which this computer is listed, and sorts out device names
 * and country names for display. readHostFacts asks the system, and describeDevice works only from
 * the facts it is given apart from the device code, so it can be run with made-up ones.
 */
#include "services/this_device.h"

#include "core/lang.h"
#include "services/login_device.h"

#include <QSysInfo>

#include <utility>

namespace mv {

HostFacts readHostFacts() { return {QSysInfo::machineHostName(), QSysInfo::prettyProductName()}; }

DeviceSnapshot describeThisDevice(const QString &deviceId) { return describeDevice(deviceId, readHostFacts()); }

DeviceSnapshot describeDevice(const QString &deviceId, const HostFacts &facts)
{
    const QString host = facts.hostName.trimmed();
    const QString product = facts.productName.trimmed();
    DeviceSnapshot device;
    // With no host name and the product "Debian", both name and system are "Debian". With neither,
    // both are "Linux", a name isGenericDeviceName counts as generic.
    device.name = !host.isEmpty() ? host : !product.isEmpty() ? product : fallbackDeviceName();
    device.system = product.isEmpty() ? fallbackDeviceName() : product;
    device.code = deviceCodeOf(deviceId);
    return device;
}

QString fallbackDeviceName() { return QStringLiteral("Linux"); }

bool isGenericDeviceName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return true;
    // Only the whole name counts, in this exact case: "Mac" is generic, "Anna's Mac" is not.
    for (const char *plain : {"iPhone", "iPad", "Android", "Mac", "Windows", "Linux"}) {
        if (n == QLatin1String(plain))
            return true;
    }
    return isL(n, QStringLiteral("网页")) || isL(n, QStringLiteral("电脑")) || isL(n, QStringLiteral("设备"));
}

QString countryLabel(const QString &name)
{
    static const std::pair<const char *, const char *> labels[] = {
        {"China", "中国"},          {"Hong Kong", "中国香港"},     {"Taiwan", "中国台湾"},
        {"Macao", "中国澳门"},      {"Japan", "日本"},             {"South Korea", "韩国"},
        {"Korea", "韩国"},          {"United States", "美国"},     {"United Kingdom", "英国"},
        {"Singapore", "新加坡"},    {"Australia", "澳大利亚"},     {"Canada", "加拿大"},
        {"Germany", "德国"},        {"France", "法国"},            {"Thailand", "泰国"},
        {"Vietnam", "越南"},        {"Malaysia", "马来西亚"},      {"Indonesia", "印度尼西亚"},
        {"Philippines", "菲律宾"},  {"India", "印度"},             {"Russia", "俄罗斯"},
    };
    const QString n = name.trimmed();
    for (const auto &[english, label] : labels) {
        // The table holds source texts and translates at each call, so a change of language takes
        // effect although the table is static.
        if (n == QLatin1String(english))
            return L(QString::fromUtf8(label));
    }
    return n;
}

} // namespace mv
