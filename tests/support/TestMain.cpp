#include <QCoreApplication>
#if defined(CORVANEL_TEST_WIDGETS)
#include <QApplication>
#elif defined(CORVANEL_TEST_GUI)
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
