#include "shell/DeepLinkParser.h"

namespace {

DeepLinkAction ignored(const QString& reason)
{
    DeepLinkAction action;
    action.reason = reason;
    return action;
}

bool isAsciiDigits(const QString& text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength) {
        return false;
    }
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

bool isSessionId(const QString& text)
{
    if (text.isEmpty() || text.size() > DeepLinkParser::kMaxSessionIdLength) {
        return false;
    }
    for (QChar c : text) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// "%" must be followed by two hex digits; anything else has no decoded value.
bool isValidPercentEncoding(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            continue;
        }
        auto hex = [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        };
        if (i + 2 >= text.size() || !hex(text.at(i + 1)) || !hex(text.at(i + 2))) {
            return false;
        }
        i += 2;
    }
    return true;
}

bool hasNoExtras(const QUrl& url)
{
    return url.userInfo().isEmpty() && url.fragment().isEmpty();
}

DeepLinkAction meetingDetail(const QUrl& url, DeepLinkAction::Kind kind)
{
    if (url.port() != -1 || (url.path() != QLatin1String("/") && !url.path().isEmpty())) {
        return ignored(QStringLiteral("meeting link with a port or path"));
    }
    QString idText;
    bool found = false;
    const QVariantMap query = DeepLinkParser::queryString2Dictionary(url.query(QUrl::FullyEncoded));
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (it.key().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) {
            idText = it.value().toString();
            found = true;
        }
    }
    if (!found) {
        return ignored(QStringLiteral("meeting link without id"));
    }
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!isAsciiDigits(idText, 18) || !ok || id <= 0) {
        return ignored(QStringLiteral("meeting link with an id that is not a positive integer"));
    }
    DeepLinkAction action;
    action.kind = kind;
    action.meetingId = id;
    return action;
}

DeepLinkAction join(const QUrl& url)
{
    if (url.path() != QLatin1String("/enter")) {
        return ignored(QStringLiteral("join link with another path"));
    }
    const QVariantMap query = DeepLinkParser::queryString2Dictionary(url.query(QUrl::FullyEncoded));
    if (query.value(QStringLiteral("action")).toString() != QLatin1String("addAgora")) {
        return ignored(QStringLiteral("join link with another action"));
    }
    const QString sessionId = query.value(QStringLiteral("sessionid")).toString();
    if (!isSessionId(sessionId)) {
        return ignored(QStringLiteral("join link with an invalid session id"));
    }
    DeepLinkAction action;
    action.kind = DeepLinkAction::Kind::JoinMeeting;
    action.sessionId = sessionId;
    // A missing or non-numeric call type means voice.
    const QString callType = query.value(QStringLiteral("callType")).toString();
    action.callType = isAsciiDigits(callType, 9) ? callType.toLongLong() : 0;
    return action;
}

} // namespace

QVariantMap DeepLinkParser::queryString2Dictionary(const QString& query)
{
    QVariantMap entries;
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2 || !isValidPercentEncoding(parts.at(1))) {
            continue;
        }
        entries.insert(parts.at(0), QUrl::fromPercentEncoding(parts.at(1).toUtf8()));
    }
    return entries;
}

DeepLinkAction DeepLinkParser::parse(const QString& urlText, const QString& serverURL, const QString& joinHost)
{
    return parse(QUrl(urlText, QUrl::StrictMode), serverURL, joinHost);
}

DeepLinkAction DeepLinkParser::parse(const QUrl& url, const QString& serverURL, const QString& joinHost)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return ignored(QStringLiteral("not a link"));
    }
    if (!hasNoExtras(url)) {
        return ignored(QStringLiteral("link with user or fragment"));
    }
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (scheme == QLatin1String("corvanel")) {
        if (host == QLatin1String("newmeeting.view")) {
            return meetingDetail(url, DeepLinkAction::Kind::MeetingView);
        }
        if (host == QLatin1String("newmeeting.audit")) {
            return meetingDetail(url, DeepLinkAction::Kind::MeetingAudit);
        }
        if (!joinHost.isEmpty() && host == joinHost.toLower() && url.port() == -1) {
            return join(url);
        }
        return ignored(QStringLiteral("unknown corvanel link"));
    }
    if (scheme == QLatin1String("https")) {
        const QUrl server(serverURL, QUrl::StrictMode);
        const int serverPort = server.port(server.scheme().toLower() == QLatin1String("https") ? 443 : 80);
        if (!server.isValid() || server.host().isEmpty() || host != server.host().toLower() || url.port(443) != serverPort) {
            return ignored(QStringLiteral("https link of another server"));
        }
        return join(url);
    }
    return ignored(QStringLiteral("scheme not accepted"));
}

DeepLinkStep DeepLinkParser::dispatch(const DeepLinkAction& action, bool loggedIn, bool guest)
{
    DeepLinkStep step;
    step.action = action;
    switch (action.kind) {
    case DeepLinkAction::Kind::Ignore:
        break;
    case DeepLinkAction::Kind::MeetingView:
    case DeepLinkAction::Kind::MeetingAudit:
        if (!loggedIn || guest || action.meetingId <= 0) {
            break;
        }
        step.kind = DeepLinkStep::Kind::ShowMeeting;
        step.audit = action.kind == DeepLinkAction::Kind::MeetingAudit;
        // The link as the meeting module reads it, rebuilt from what was checked.
        step.meetingLink.setScheme(QStringLiteral("corvanel"));
        step.meetingLink.setHost(step.audit ? QStringLiteral("newmeeting.audit") : QStringLiteral("newmeeting.view"));
        step.meetingLink.setQuery(QStringLiteral("id=%1").arg(action.meetingId));
        break;
    case DeepLinkAction::Kind::JoinMeeting:
        step.kind = DeepLinkStep::Kind::ConfirmJoin;
        step.asGuest = !loggedIn;
        break;
    }
    return step;
}
