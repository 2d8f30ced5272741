// Links handed to the client by other programs: whatever the text, the parser answers one
// action, and an action it answers carries only what was checked (a positive meeting id, a
// session id of safe characters), so nothing built from it can reach further than meant. The
// dispatch of each action, for every kind of session, shows a meeting only to a logged-in
// user, through a link that reads back as the same meeting, and joins only after asking.
// Seeds: fuzz/corpus/deep_links (run: fuzz_deep_links fuzz/corpus/deep_links).
#include "shell/DeepLinkParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkDispatch(const DeepLinkAction& action, const QString& server, const QString& joinHost)
{
    const bool sessions[][2] = { { false, false }, { true, false }, { true, true } };
    for (const auto& session : sessions) {
        const bool loggedIn = session[0];
        const bool guest = session[1];
        const DeepLinkStep step = DeepLinkParser::dispatch(action, loggedIn, guest);
        switch (step.kind) {
        case DeepLinkStep::Kind::Nothing:
            if (action.kind == DeepLinkAction::Kind::JoinMeeting
                || (loggedIn && !guest && action.kind != DeepLinkAction::Kind::Ignore)) {
                std::abort();
            }
            break;
        case DeepLinkStep::Kind::ShowMeeting: {
            if (!loggedIn || guest || step.asGuest) {
                std::abort();
            }
            const DeepLinkAction again = DeepLinkParser::parse(step.meetingLink, server, joinHost);
            if (again.kind != action.kind || again.meetingId != action.meetingId
                || step.audit != (action.kind == DeepLinkAction::Kind::MeetingAudit)) {
                std::abort();
            }
            break;
        }
        case DeepLinkStep::Kind::ConfirmJoin:
            if (action.kind != DeepLinkAction::Kind::JoinMeeting || step.asGuest == loggedIn || !step.meetingLink.isEmpty()) {
                std::abort();
            }
            break;
        }
    }
}

bool safeSessionId(const QString& id)
{
    if (id.isEmpty() || id.size() > DeepLinkParser::kMaxSessionIdLength) {
        return false;
    }
    for (QChar c : id) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString server = QStringLiteral("https://im.example.com:8443/");
    const QString joinHost = DeepLinkParser::defaultJoinHost();
    for (const QString& link : { text, QStringLiteral("corvanel://") + text, QStringLiteral("corvanel://newmeeting.view?") + text,
             QStringLiteral("corvanel://meeting.corvanel.com/enter?") + text,
             QStringLiteral("https://im.example.com:8443/enter?") + text }) {
        const DeepLinkAction action = DeepLinkParser::parse(link, server, joinHost);
        switch (action.kind) {
        case DeepLinkAction::Kind::Ignore:
            if (action.reason.isEmpty() || action.meetingId != 0 || !action.sessionId.isEmpty()) {
                std::abort();
            }
            break;
        case DeepLinkAction::Kind::MeetingView:
        case DeepLinkAction::Kind::MeetingAudit:
            if (action.meetingId <= 0 || !action.sessionId.isEmpty()) {
                std::abort();
            }
            break;
        case DeepLinkAction::Kind::JoinMeeting:
            if (!safeSessionId(action.sessionId) || action.callType < 0 || action.meetingId != 0) {
                std::abort();
            }
            break;
        }
        checkDispatch(action, server, joinHost);
    }
    // The query splitter on its own: every entry came from a piece with exactly one "=".
    const QVariantMap entries = DeepLinkParser::queryString2Dictionary(text);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().contains(QLatin1Char('=')) || it.key().contains(QLatin1Char('&'))) {
            std::abort();
        }
    }
    return 0;
}
