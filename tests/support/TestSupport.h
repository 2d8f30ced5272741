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

// How long a test waits at most for something that is bound to happen. A machine loaded at two
// or three times its cores must never reach it; a wait that ends when its condition holds costs
// nothing more, so it is generous. Pass it to waits that take a time-out (QSignalSpy::wait).
inline constexpr int kPatienceMs = 60000;

// Runs the event loop until `done` answers true; answers `done()`. `timeoutMs` is what the wait
// takes on a quiet machine and is kept for reading: the wait gives up after at least kPatienceMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs);

// Runs the event loop for `ms` and answers true when `happened` never held: a check that
// something stays away. Prefer checking the state that would have changed; this is for what
// leaves no state behind (a reconnect attempt, a second call).
bool staysFalse(const std::function<bool()>& happened, int ms);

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
