#include <QCoreApplication>
#if defined(CORVANEL_TEST_WIDGETS)
#include <QApplication>
#elif defined(CORVANEL_TEST_GUI)
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Starvation.h"

namespace {

// Objects a test handed to deleteLater() (closed windows above all) go with the test: left to
// the next test's event loop, they would still answer the replies of requests to a server that
// is gone, in that test's alerts and notices.
class DeferredDeletes : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A test that fails says what the machine gave it, at its first failure: how much CPU this
// process and each process it started got since the test began, and how long their threads
// stood ready while no core was free. A test of a call's sound or pictures in real time fails on
// a machine that starves it; this tells that from a fault.
class StarvationOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_watch = std::make_unique<corvanel::test::CpuWatch>();
        m_watch->watchTree(QCoreApplication::applicationPid());
        m_said = false;
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed() && !m_said && m_watch) {
            m_said = true;
            std::printf("What the machine gave this test until it failed:\n%s\n", qPrintable(m_watch->report()));
            std::fflush(stdout);
        }
    }

    std::unique_ptr<corvanel::test::CpuWatch> m_watch;
    bool m_said = false;
};

} // namespace

// Built three times: CORVANEL_TEST_WIDGETS gives the suite a QApplication (screens),
// CORVANEL_TEST_GUI a QGuiApplication (fonts, images, text documents), else a QCoreApplication.
int main(int argc, char** argv)
{
    // Test binaries run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
#if defined(CORVANEL_TEST_WIDGETS)
    QApplication app(argc, argv);
#elif defined(CORVANEL_TEST_GUI)
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("CorvanelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("corvanel-tests"));
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeferredDeletes);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StarvationOnFailure);
    return RUN_ALL_TESTS();
}
