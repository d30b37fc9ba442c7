#include "test_main.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <string>
#include <vector>

namespace zindle::test {
namespace {
std::vector<std::pair<std::string, Factory>> &registry()
{
    static std::vector<std::pair<std::string, Factory>> r;
    return r;
}
} // namespace

bool registerTest(const char *name, Factory factory)
{
    registry().emplace_back(name, std::move(factory));
    return true;
}
} // namespace zindle::test

int main(int argc, char **argv)
{
    // Tests never touch the real user folders (settings, data, caches).
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QStringList only;
    QStringList passOn{QString::fromLocal8Bit(argv[0])};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-class") && i + 1 < args.size())
            only << args[++i];
        else
            passOn << args[i];
    }
    int failures = 0;
    for (auto &[name, factory] : zindle::test::registry()) {
        if (!only.isEmpty() && !only.contains(QString::fromStdString(name)))
            continue;
        auto object = factory();
        failures += QTest::qExec(object.get(), passOn);
    }
    return failures == 0 ? 0 : 1;
}
