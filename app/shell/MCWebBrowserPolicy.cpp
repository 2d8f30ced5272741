/*
 * Decides what the embedded browser does with a navigation and prepares the addresses, file names
 * and script text that go with it. decide() tests its rules in a fixed order and the first match
 * wins: unknown scheme, download, close and print commands, bridge call, language reload, then
 * plain loading. Bridge calls depend on the origin of the page now showing, matched against a list
 * built afresh from the configured server and the cached web apps. The remaining functions work on
 * their arguments alone, apart from the engine check that reads the process's user and
 * environment.
 */
#include "shell/MCWebBrowserPolicy.h"

#include "shell/AMModuleBiz.h"
#include "shell/MCGlobal.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include <unistd.h>

namespace {

// Lower case and without the dot, as isDownload() lowers the extension before looking it up.
const QStringList& downloadExtensions()
{
    static const QStringList extensions { QStringLiteral("txt"), QStringLiteral("zip"), QStringLiteral("rar"),
        QStringLiteral("exe"), QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
        QStringLiteral("png"), QStringLiteral("xls"), QStringLiteral("doc"), QStringLiteral("ppt"),
        QStringLiteral("xlsx"), QStringLiteral("docx"), QStringLiteral("pptx") };
    return extensions;
}

// Compared with the end of a lower-cased path, so both must stay in lower case.
constexpr QLatin1String kGetFilePath("storage/file/getfile");
constexpr QLatin1String kExportExcelPath("questionnaire/exportexcel");

QString lastPathComponent(const QUrl& url)
{
    // "/a/b.txt" gives "b.txt"; a path ending in a slash gives an empty string.
    return url.path().section(QLatin1Char('/'), -1);
}

// The query value of a download link, read as the deep-link query rule does; the last path
// component when it is absent.
QString queryValueOr(const QUrl& url, const QString& key)
{
    const QUrlQuery query(url);
    if (query.hasQueryItem(key)) {
        // Fully decoded, so "a%20b" reads as "a b". A key with an empty value, as in "fileId=",
        // falls through to the path like a missing one.
        const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return lastPathComponent(url);
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool MCWebBrowserPolicy::isKnownScheme(const QString& scheme)
{
    static const QStringList known { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("qrc"),
        QStringLiteral("about"), QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("brantelbrowser"),
        QStringLiteral("cln3browser") };
    return known.contains(scheme.toLower());
}

BrowserDecision MCWebBrowserPolicy::decide(const BrowserNavigation& navigation, const QString& language)
{
    BrowserDecision decision;
    const QUrl& url = navigation.url;
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString scheme = url.scheme().toLower();
    if (!isKnownScheme(scheme)) {
        decision.action = BrowserDecision::Refused;
        return decision;
    }
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // Tested before the language rule, so a download keeps its address exactly as the page wrote
    // it, and before any frame test, so links in subframes count as well.
    if (web && isDownload(url)) {
        decision.action = BrowserDecision::Download;
        decision.url = url;
        return decision;
    }
    const QString lower = address.toLower();
    // The whole address is compared, ignoring case; extra text after the command makes it no
    // match.
    if (lower == QLatin1String(kCloseCommand)) {
        decision.action = BrowserDecision::Close;
        return decision;
    }
    if (lower == QLatin1String(kPrintCommand)) {
        decision.action = BrowserDecision::Print;
        return decision;
    }
    if (scheme == QLatin1String("cln3browser")) {
        // The bridge answers the top page of a served origin only; anything else that names
        // it is stopped without an answer.
        const JSStationParser parser = JSStationParser::initUrl(address);
        // The origin checked is that of the page making the request, not of the requested address.
        // A subframe is turned down even inside a served page, before the allow-list is built.
        const bool served = navigation.isMainFrame && isAllowedOrigin(navigation.pageUrl);
        decision.action = parser.type != JSStationParser::None && served ? BrowserDecision::Bridge
                                                                         : BrowserDecision::BridgeRefused;
        if (decision.action == BrowserDecision::Bridge) {
            decision.bridge = parser;
        }
        return decision;
    }
    if (scheme == QLatin1String("brantelbrowser")) {
        // Not one of the two commands (a trailing slash, say): nothing to open.
        decision.action = BrowserDecision::Refused;
        return decision;
    }
    if (web && navigation.isMainFrame && !navigation.mayCarryBody && !address.contains(QLatin1String("lang="))
        && !language.isEmpty()) {
        decision.action = BrowserDecision::Reload;
        decision.url = withLanguage(url, language);
        return decision;
    }
    return decision;
}

QString MCWebBrowserPolicy::originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        return {};
    }
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

// The configured server's origin when it may be trusted with the session: https, or a
// server on this machine (the local server of a demo or a test).
QString MCWebBrowserPolicy::serverOrigin()
{
    const QUrl server(MCGlobal::serverURL());
    const QString origin = originOf(server);
    // Plain http passes only for a loopback host.
    if (origin.isEmpty() || (server.scheme().toLower() != QLatin1String("https") && !isLoopback(server.host()))) {
        return {};
    }
    return origin;
}

QStringList MCWebBrowserPolicy::allowedOrigins()
{
    QStringList origins;
    if (const QString server = serverOrigin(); !server.isEmpty()) {
        origins.append(server);
    }
    for (const AMAbstractItemPtr& item : AMModuleBiz::loadAllItemFromCache()) {
        const auto* web = dynamic_cast<const AMWebItem*>(item.get());
        // Cached items that are not web apps are skipped, and so are web apps on http; the
        // loopback exception of the server does not extend to them.
        if (!web || web->startupURL.scheme().toLower() != QLatin1String("https")) {
            continue;
        }
        const QString origin = originOf(web->startupURL);
        if (!origin.isEmpty() && !origins.contains(origin)) {
            origins.append(origin);
        }
    }
    return origins;
}

bool MCWebBrowserPolicy::isAllowedOrigin(const QUrl& url)
{
    const QString origin = originOf(url);
    // An address without an origin is turned down before the list is built.
    return !origin.isEmpty() && allowedOrigins().contains(origin);
}

bool MCWebBrowserPolicy::isServerOrigin(const QUrl& url)
{
    const QString origin = originOf(url);
    // The empty test is essential: without it an address with no origin would equal an unusable
    // server's empty origin and count as the server.
    return !origin.isEmpty() && origin == serverOrigin();
}

QUrl MCWebBrowserPolicy::withLanguage(const QUrl& url, const QString& language)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    // The same text test as in decide(), so an address sent to reload does gain the parameter.
    if (address.contains(QLatin1String("lang="))) {
        return url;
    }
    const QChar joint = address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return QUrl(address + joint + QStringLiteral("lang=") + QString::fromUtf8(QUrl::toPercentEncoding(language)),
        QUrl::StrictMode);
}

QUrl MCWebBrowserPolicy::withoutSecrets(const QUrl& url)
{
    if (!url.hasQuery()) {
        return url;
    }
    // Lower case, as each key is decoded and lowered before the lookup: "Token" and
    // "access%5Ftoken" are both dropped.
    static const QStringList secrets { QStringLiteral("token"), QStringLiteral("tokensn"), QStringLiteral("tokenid"),
        QStringLiteral("access_token"), QStringLiteral("password"), QStringLiteral("userpass") };
    QUrlQuery query(url);
    QUrlQuery kept;
    // Items stay encoded while they are copied, so a "%26" inside a kept value does not turn into
    // a separator. "?id=5&Token=abc" leaves "?id=5".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (!secrets.contains(QUrl::fromPercentEncoding(key.toUtf8()).toLower())) {
            kept.addQueryItem(key, value);
        }
    }
    QUrl result = url;
    if (kept.isEmpty()) {
        // A null string removes the query altogether, including the question mark.
        result.setQuery(QString());
    } else {
        result.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return result;
}

bool MCWebBrowserPolicy::isDownload(const QUrl& url)
{
    const QString path = url.path().toLower();
    if (path.endsWith(kGetFilePath) || path.endsWith(kExportExcelPath)) {
        return true;
    }
    const QString last = lastPathComponent(url);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not count, so ".zip" is no download, and neither is a name without
    // a dot (-1). "Report.final.DOCX" is looked up as "docx".
    return dot > 0 && downloadExtensions().contains(last.mid(dot + 1).toLower());
}

QString MCWebBrowserPolicy::proposedFileName(const QUrl& url)
{
    const QString path = url.path().toLower();
    QString name;
    if (path.endsWith(kGetFilePath)) {
        name = queryValueOr(url, QStringLiteral("fileId"));
    } else if (path.endsWith(kExportExcelPath)) {
        // The export address carries no file name, so one is built: "questionnaireId=42" gives
        // "42.xls".
        name = queryValueOr(url, QStringLiteral("questionnaireId")) + QStringLiteral(".xls");
    } else {
        name = lastPathComponent(url);
    }
    return sanitizedFileName(name);
}

QString MCWebBrowserPolicy::sanitizedFileName(const QString& name)
{
    // Both separators are cut, whatever the platform: "..\a:b.txt" becomes "a:b.txt" here and
    // "a_b.txt" after the replacement below.
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    static const QRegularExpression unsafe(QStringLiteral("[\\x00-\\x1f\\x7f<>:\"|?*]"));
    base.replace(unsafe, QStringLiteral("_"));
    // Trimmed before the dots are removed, or a leading space would shield them.
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('.'))) {
        base.remove(0, 1);
    }
    if (base.size() > 200) {
        // Keeps the end of a long name, because the extension is there.
        base = base.right(200);
    }
    return base.isEmpty() ? QStringLiteral("download") : base;
}

QString MCWebBrowserPolicy::jsStringLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal.append(QLatin1Char('\''));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': literal.append(QLatin1String("\\\\")); break;
        case '\'': literal.append(QLatin1String("\\'")); break;
        case '"': literal.append(QLatin1String("\\\"")); break;
        case '\n': literal.append(QLatin1String("\\n")); break;
        case '\r': literal.append(QLatin1String("\\r")); break;
        // Angle brackets are escaped so that text such as "</script>" cannot end a surrounding
        // script element; the page still reads the original characters.
        case '<': literal.append(QLatin1String("\\x3C")); break;
        case '>': literal.append(QLatin1String("\\x3E")); break;
        // The Unicode line and paragraph separators, which older JavaScript engines treat as line
        // ends inside a string literal.
        case 0x2028: literal.append(QLatin1String("\\u2028")); break;
        case 0x2029: literal.append(QLatin1String("\\u2029")); break;
        default:
            if (c.unicode() < 0x20) {
                // The remaining control characters become two hex digits: a tab turns into \x09.
                literal.append(QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')));
            } else {
                literal.append(c);
            }
        }
    }
    literal.append(QLatin1Char('\''));
    return literal;
}

QString MCWebBrowserPolicy::loginResultScript(const QVariantMap& identity)
{
    return QStringLiteral("loginResult(0, %1, '', '')")
        .arg(jsStringLiteral(QString::fromUtf8(JSStationParser::jsonData(identity))));
}

bool MCWebBrowserPolicy::engineMayStart(bool superuser, const QByteArray& chromiumFlags, const QByteArray& disableSandbox)
{
    if (!superuser) {
        return true;
    }
    const QByteArray disabled = disableSandbox.trimmed();
    // Any value but an empty one or "0" counts as switched off; "0" still leaves the flags below
    // to decide.
    if (!disabled.isEmpty() && disabled != "0") {
        return true;
    }
    // Split into whole words, so a longer flag that merely begins with "--no-sandbox" does not
    // match.
    const QList<QByteArray> flags = chromiumFlags.simplified().split(' ');
    return flags.contains(QByteArrayLiteral("--no-sandbox"));
}

bool MCWebBrowserPolicy::engineMayStartHere()
{
    // The effective user counts, so a program started by an ordinary user but running with root's
    // rights is treated as root.
    return engineMayStart(::geteuid() == 0, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"));
}

QString MCWebBrowserPolicy::engineRefusedText()
{
    return QCoreApplication::translate("MCWebBrowserPolicy", "以 root 身份运行时无法打开内嵌浏览器");
}

QString MCWebBrowserPolicy::engineMissingText()
{
    return QCoreApplication::translate("MCWebBrowserPolicy", "内嵌浏览器无法启动");
}

bool MCWebBrowserPolicy::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
