#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <ostream>

// Readable Qt values in failed assertions.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& value, std::ostream* os);
void PrintTo(const QByteArray& value, std::ostream* os);
void PrintTo(const QVariant& value, std::ostream* os);
QT_END_NAMESPACE

namespace corvanel::test {

// A temporary folder that the standard folders (caches, app data, downloads, config) point
// into for the life of the object; the user defaults are re-opened there.
class ScopedTestRoot {
public:
    ScopedTestRoot();
    ~ScopedTestRoot();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Runs the event loop until `done` answers true or `timeoutMs` passes; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace corvanel::test

// QTest's waiting checks report to QTest, which these Google tests never hear from: a wait
// that ran out would only end the test early, as a pass. Here they report to Google Test
// (QTRY_VERIFY and QTRY_COMPARE expand to these).
#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
    ASSERT_TRUE(corvanel::test::waitUntil([&] { return bool(expr); }, (timeout))) << "waited for " #expr
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                       \
    do {                                                                                           \
        corvanel::test::waitUntil([&] { return (actual) == (expected); }, (timeout));              \
        ASSERT_EQ((actual), (expected)) << "waited for " #actual;                                  \
    } while (false)
