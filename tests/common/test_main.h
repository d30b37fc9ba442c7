#pragma once
// Several Qt Test classes in one executable (one executable per source folder).
// Each test file registers its class with ZINDLE_TEST(Class); the shared main runs
// them all, or only the classes named on the command line (-class Name ...), and
// passes any other arguments on to QTest.

#include <QObject>

#include <functional>
#include <memory>

namespace zindle::test {
using Factory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char *name, Factory factory);
} // namespace zindle::test

#define ZINDLE_TEST(Class)                                                                                            \
    static const bool zindle_test_registered_##Class =                                                                \
        zindle::test::registerTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });
