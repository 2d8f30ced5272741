#include <QCoreApplication>
#ifdef CORVANEL_TEST_GUI
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

// Built twice: with CORVANEL_TEST_GUI the suite gets a QGuiApplication, which fonts, images
// and text documents need; otherwise a QCoreApplication.
int main(int argc, char** argv)
{
    // Test binaries run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORVANEL_TEST_GUI
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("CorvanelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("corvanel-tests"));
    return RUN_ALL_TESTS();
}
