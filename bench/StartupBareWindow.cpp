// The floor of start-up for startup_bench: a Qt window of the login window's size, shown and
// painted, nothing else. Built alone (Qt Widgets only), and linked with what the program links
// for its browser (STARTUP_LINK_WEB), for its media (STARTUP_LINK_MEDIA) or both, which it then
// only references.
//   --share-gl   sets Qt::AA_ShareOpenGLContexts before the application object, as the program does
//   --schemes    registers a custom scheme with the web engine before it (builds with the browser)

#include <QApplication>
#include <QWidget>

#include <cstring>

#ifdef STARTUP_LINK_WEB
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#endif
#ifdef STARTUP_LINK_MEDIA
#include <QMediaPlayer>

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
#ifdef STARTUP_LINK_WEB
    if (schemes) {
        QWebEngineUrlScheme scheme("corvanel-bench");
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
#else
    (void)schemes;
#endif
    // Referenced so the linker keeps the libraries; never called.
    [[maybe_unused]] volatile bool never = argc < 0;
#ifdef STARTUP_LINK_WEB
    if (never) {
        QWebEngineView view;
    }
#endif
#ifdef STARTUP_LINK_MEDIA
    if (never) {
        QMediaPlayer player;
        gst_init(nullptr, nullptr);
    }
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.resize(569, 337);
    window.setWindowTitle(QStringLiteral("startup floor"));
    window.show();
    return QApplication::exec();
}
