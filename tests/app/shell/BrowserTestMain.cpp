#include "web/MCWebBrowserVC.h"
#include "web/WebArea.h"

#include <QApplication>

#include <gtest/gtest.h>

// The browser suite's own main: Qt WebEngine needs the shared graphics context set before the
// application object, the browser's own schemes registered, and (running as root in test
// containers) no sandbox.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    MCWebBrowserVC::registerSchemes();
    QApplication app(argc, argv);
    WebArea::install();
    QCoreApplication::setOrganizationName(QStringLiteral("CorvanelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("corvanel-browser-tests"));
    return RUN_ALL_TESTS();
}
