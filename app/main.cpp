// The program: reads the command line, loads the translation and hands over to AppDelegate.

#include "booking-screens/BookingScreensArea.h"
#include "booking/AIMBiz.h"
#include "booking/BookingHooks.h"
#include "calls/CallsArea.h"
#include "calls/WebRtcMediaEngine.h"
#include "chat/ChatArea.h"
#include "directory/DirectoryArea.h"
#include "meetings/MeetingsArea.h"
#include "shell/AppDelegate.h"
#include "shell/CLNDeepLink.h"
#include "shell/MCAboutVC.h"
#include "shell/MCAppManagerHomeVC.h"
#include "shell/MCHomeWC.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellHooks.h"
#include "shell/UserConfig.h"
#include "shell/WebModule.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNMessage/CLNMessageSocketMgr.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimeZone>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

// The English texts unless asked for Chinese or the desktop speaks Chinese.
void installTranslation(QApplication& app, const QString& language)
{
    // An explicit choice wins over the desktop's language. Anything starting with "zh" counts as
    // Chinese, so "zh_TW" gives true, while "en" and also "fr" give false and end up with the
    // English texts.
    const bool chinese = language.isEmpty() ? QLocale::system().language() == QLocale::Chinese
                                            : language.startsWith(QLatin1String("zh"));
    // Without the option I18NUtil is left untouched.
    if (!language.isEmpty()) {
        // Dates and names follow the language asked for, like the texts.
        I18NUtil::setLanguage(chinese ? QStringLiteral("zh") : QStringLiteral("en"));
    }
    // A catalogue that does not load is no error: its translator is deleted again and the texts
    // stay as written in the source. One that loads belongs to the application object and lives as
    // long as it does.
    const auto install = [&app](const QString& name, const QString& folder = {}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(name, folder)) {
            QApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    };
    if (chinese) {
        // The texts named by a key, and Qt's own dialogs (file chooser, message boxes).
        install(QStringLiteral(":/i18n/corvanel_zh.qm"));
        // Qt ships this catalogue itself, so it comes from Qt's own translations folder and not
        // from the program's resources.
        install(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        // Qt asks the translator installed last first, so going on to the English catalogue here
        // would cover the Chinese one.
        return;
    }
    install(QStringLiteral(":/i18n/corvanel_en.qm"));
}

// Saves a picture of the screen (or of the main window where the platform has no screen
// picture) and quits: a look at the program without a person at the desktop.
void scheduleScreenshot(const QString& path, int delayMs)
{
    // The delay counts from this call, but the timer can fire only once the event loop runs. With
    // qApp as its context, the callback is dropped if the application object goes first.
    QTimer::singleShot(delayMs, qApp, [path] {
        QPixmap picture;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            picture = screen->grabWindow(0);
        }
        // A null picture means the platform refused the screen grab. Without a main window either,
        // the picture stays null, save() fails and the exit code below becomes 1.
        if (picture.isNull() && MCHomeWC::homeWindow()) {
            picture = MCHomeWC::homeWindow()->grab();
        }
        const bool saved = picture.save(path);
        std::fprintf(stderr, "screenshot %s: %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// Whether a windowing system can be reached: Qt aborts the process when it cannot.
bool haveDisplay(int argc, char** argv)
{
    // The arguments are searched by hand because this runs before QApplication exists, and so
    // before any parser can be used.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true; // the caller chose
        }
    }
    // One non-empty variable is enough. A variable that is set but empty counts as missing.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

// The order matters: display check, application object, options, translation, area hooks, then
// launch and the event loop. The exit code is 1 without a display, 2 for an option value that is
// refused and 0 when another copy already runs; otherwise it is the event loop's own result.
int main(int argc, char** argv)
{
    if (!haveDisplay(argc, argv)) {
        std::fprintf(stderr,
            "Corvanel needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.\n"
            "Start it from a desktop, or under a virtual one: xvfb-run -a %s\n",
            argc > 0 ? argv[0] : "Corvanel");
        return 1;
    }
    // Nothing of the embedded browser before the application object: its module readies the
    // engine when first loaded.
    QApplication app(argc, argv);
    // A QSettings object made without names takes them from here, so they are set before the
    // options below store or read any setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanel"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvanel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    // Desktops use this name to match the windows with the program's launcher entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanel"));
    // Closing the main window hides it; the program ends from its menu or the session.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvanel enterprise chat"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverUrl(QStringLiteral("server-url"), QStringLiteral("Server base URL."), QStringLiteral("URL"));
    const QCommandLineOption messagePort(
        QStringLiteral("message-port"), QStringLiteral("Message server port (default 9999)."), QStringLiteral("N"));
    const QCommandLineOption mediaServer(QStringLiteral("media-server"),
        QStringLiteral("Media server API address for calls (default: the setting)."), QStringLiteral("URL"));
    const QCommandLineOption language(QStringLiteral("lang"), QStringLiteral("Interface language: zh or en."), QStringLiteral("LANG"));
    const QCommandLineOption instanceKey(QStringLiteral("instance-key"),
        QStringLiteral("Run as its own single instance under this key."), QStringLiteral("KEY"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the screen after start-up, then quit."), QStringLiteral("PATH"));
    // This option carries a default, so its value can be read without asking isSet(). The others
    // give an empty string when they are absent.
    const QCommandLineOption screenshotDelay(QStringLiteral("screenshot-delay"),
        QStringLiteral("Milliseconds before the screenshot (default 1500)."), QStringLiteral("MS"), QStringLiteral("1500"));
    const QCommandLineOption messageTls(QStringLiteral("message-tls"),
        QStringLiteral("Speak TLS on the message link: on or off (kept as the setting CLNMessage/messageServerTls)."),
        QStringLiteral("on|off"));
    const QCommandLineOption caBundle(QStringLiteral("ca-bundle"),
        QStringLiteral("Also trust the certificates of this PEM file (kept as the setting CLNCommon/caBundlePath)."),
        QStringLiteral("PATH"));
    const QCommandLineOption bookingZone(QStringLiteral("booking-time-zone"),
        QStringLiteral("The enterprise's zone the booking server speaks in, an IANA id (kept as the setting MEETING_ENTERPRISE_TIME_ZONE)."),
        QStringLiteral("ZONE"));
    parser.addOptions(
        { serverUrl, messagePort, mediaServer, messageTls, caBundle, bookingZone, language, instanceKey, screenshot, screenshotDelay });
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A corvanel: link to open."), QStringLiteral("[url]"));
    // Help, version and unknown options end the process inside this call. Qt's own arguments, such
    // as -platform, were already taken out by QApplication and do not count as unknown here.
    parser.process(app);

    // Done before a window is built, because tr() looks a text up at the moment it is called. An
    // absent option passes an empty string, which means the desktop's language.
    installTranslation(app, parser.value(language));

    ShellEnvironment environment = ShellEnvironment::system(
        parser.isSet(instanceKey) ? parser.value(instanceKey) : ShellEnvironment::bundleIdentifier());
    // Empty when the option is absent.
    environment.serverURL = parser.value(serverUrl);
    if (parser.isSet(messagePort)) {
        bool ok = false;
        const int port = parser.value(messagePort).toInt(&ok);
        // A value such as "abc" fails the conversion, while 0 and 70000 convert but lie outside 1
        // to 65535. Each ends the program before anything is launched.
        if (!ok || port <= 0 || port > 65535) {
            std::fprintf(stderr, "--message-port: not a port: %s\n", qPrintable(parser.value(messagePort)));
            return 2;
        }
        environment.messagePort = port;
    }
    if (parser.isSet(mediaServer)) {
        MediaServerSettings::setUrlOverride(QUrl(parser.value(mediaServer)));
    }
    if (parser.isSet(messageTls)) {
        const QString value = parser.value(messageTls);
        // The comparison is exact, so "On" or "1" is refused and does not silently count as off.
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            std::fprintf(stderr, "--message-tls: on or off, not %s\n", qPrintable(value));
            return 2;
        }
        CLNMessageSocketMgr::setUsesTls(value == QLatin1String("on"));
    }
    if (parser.isSet(caBundle)) {
        // The path is kept for later runs, which may start in another folder. Given "certs/ca.pem"
        // in /home/u, the stored path is /home/u/certs/ca.pem.
        UserConfig::setCaBundlePath(QFileInfo(parser.value(caBundle)).absoluteFilePath());
    }
    if (parser.isSet(bookingZone)) {
        const QByteArray zone = parser.value(bookingZone).toLatin1();
        // The id is checked against the zones Qt knows before it is stored, so a mistyped one
        // never replaces the setting.
        if (!QTimeZone(zone).isValid()) {
            std::fprintf(stderr, "--booking-time-zone: unknown zone %s\n", zone.constData());
            return 2;
        }
        AIMBiz::setEnterpriseTimeZone(zone);
    }
    if (!parser.positionalArguments().isEmpty()) {
        // The first positional argument alone is used; further ones are ignored.
        environment.launchURL = parser.positionalArguments().constFirst();
    }

    // The areas and the two shell hooks below are put in place before launch(), so that they are
    // there for whatever launch() sets going.
    BookingHooks::install();
    BookingScreensArea::install();
    CallsArea::install();
    DirectoryArea::install();
    CLNDeepLink::install();
    MeetingsArea::install();
    ChatArea::install();
    MCAppManagerHomeVC::install();
    WebModule::install();
    ShellHooks& hooks = ShellHooks::instance();
    hooks.showAbout = [](QWidget* parent) { MCAboutVC::showInParent(parent); };
    hooks.showFeedback = [](QWidget* parent) { MCFeedbackVC::showInParent(parent); };
    // The environment is moved in here, so every field has to be filled before this line. The
    // delegate is declared after the application object and is therefore destroyed before it.
    AppDelegate delegate(std::move(environment));
    if (!delegate.launch()) {
        std::fprintf(stderr, "Corvanel is already running.\n");
        return 0; // another copy runs and has the link
    }
    delegate.handleQuitSignals();
    if (parser.isSet(screenshot)) {
        // A delay that is not a number converts to 0, and the picture is then taken as soon as the
        // event loop starts.
        scheduleScreenshot(parser.value(screenshot), parser.value(screenshotDelay).toInt());
    }
    return QApplication::exec();
}
