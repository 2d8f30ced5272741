// The floor of start-up for startup_bench: a Qt window of the login window's size, shown and
// painted, nothing else. Built twice: alone (Qt Widgets only), and linked with what the program
// links for its browser and media (STARTUP_LINK_ENGINES), which it then only touches.
//   --share-gl   sets Qt::AA_ShareOpenGLContexts before the application object, as the program does
//   --schemes    registers a custom scheme with the web engine before it (linked build only)

#include <QApplication>
#include <QWidget>

#include <cstring>

#ifdef STARTUP_LINK_ENGINES
#include <QMediaPlayer>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <gst/gst.h>
#endif

int main(int argc, char** argv)
{
    bool shareGl = false;
    bool schemes = false;
    for (int i = 1; i < argc; ++i) {
        shareGl = shareGl || std::strcmp(argv[i], "--share-gl") == 0;
        schemes = schemes || std::strcmp(argv[i], "--schemes") == 0;
    }
    if (shareGl) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
#ifdef STARTUP_LINK_ENGINES
    if (schemes) {
        QWebEngineUrlScheme scheme("corvanel-bench");
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // Referenced so the linker keeps the libraries; never called.
    volatile bool never = argc < 0;
    if (never) {
        QMediaPlayer player;
        QWebEngineView view;
        gst_init(nullptr, nullptr);
    }
#else
    (void)schemes;
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.resize(569, 337);
    window.setWindowTitle(QStringLiteral("startup floor"));
    window.show();
    return QApplication::exec();
}
