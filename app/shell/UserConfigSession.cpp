// The session's life in UserConfig: the address list after a login and every way out.

#include "shell/UserConfig.h"

#include "shell/AccountBiz.h"
#include "shell/AppDelegate.h"
#include "shell/CacheMgr.h"
#include "shell/DockBadge.h"
#include "shell/HelperClient.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellHooks.h"

#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// How long a quit waits for the logout frame to be written, within what is left of the wait
// below.
constexpr int kQuitFrameDeadlineMs = 1500;
// How long a logout waits, from its start, for the call to be left and the server to answer the
// logout (whose request has a time-out of its own, longer than this). A server that does not
// answer must neither keep the user from the login screen nor keep the program alive (nor a new
// start waiting on it) for the request's whole time-out; the steps share one wait, so they
// never add up.
constexpr int kSessionEndWaitMs = 3000;
// A quit's seconds (UserConfig::kQuitEndMs): the server gets the first part of them, and the
// workers still busy get what is left.
constexpr int kQuitServerWaitMs = 1500;

bool& logoutRunning()
{
    static bool running = false;
    return running;
}

// The common library's logout (it tells the server, with its own time-out, and answers
// whatever happens), then `teardown`.
void endServerSession(std::function<void()> teardown)
{
    const bool guest = UserConfig::isGuestUser();
    if (guest) {
        CLNAccountBiz::guestLogout(std::move(teardown));
    } else {
        CLNAccountBiz::logout(std::move(teardown));
    }
}

// A call under way is left first: once the server session has ended, the call server no longer
// takes the user's exit report.
void afterLeavingTheCall(std::function<void()> then)
{
    if (const auto& leave = ShellHooks::instance().leaveCallBeforeLogout) {
        leave(std::move(then));
    } else {
        then();
    }
}

// Leaves the call, runs `beforeServer` and tells the server, then runs `teardown` once the server
// has answered, or once `ruleWaitMs` (rule time) have passed since the start, whichever comes
// first. The server is told in any case, also when the call holds the wait up to its end.
// `teardown` is given the real milliseconds left of the wait (0 once it has run out).
void endSessionWithin(int ruleWaitMs, std::function<void()> beforeServer, std::function<void(int msLeft)> teardown)
{
    struct Ending {
        QElapsedTimer started;
        bool serverTold = false;
        std::function<void()> beforeServer;
        std::function<void(int)> teardown;
    };
    auto ending = std::make_shared<Ending>();
    ending->started.start();
    ending->beforeServer = std::move(beforeServer);
    ending->teardown = std::move(teardown);
    const int waitMs = corvanel::Clock::scaled(ruleWaitMs);
    const auto finish = [ending, waitMs] {
        if (auto teardown = std::exchange(ending->teardown, {})) {
            teardown(int(std::max<qint64>(0, waitMs - ending->started.elapsed())));
        }
    };
    const auto tellServer = [ending](std::function<void()> answered) {
        if (std::exchange(ending->serverTold, true)) {
            return;
        }
        if (ending->beforeServer) {
            ending->beforeServer();
        }
        endServerSession(std::move(answered));
    };
    corvanel::Dispatch::after(ruleWaitMs, [tellServer, finish] {
        // Still in the call: the server hears the logout all the same, without waiting for it.
        tellServer({});
        finish();
    });
    afterLeavingTheCall([tellServer, finish] { tellServer(finish); });
}

} // namespace

QList<QPair<QString, QString>> UserConfig::serverAddressesFromReply(const QVariant& reply)
{
    QList<QPair<QString, QString>> entries;
    const QVariantList data = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("data"));
    for (const QVariant& item : data) {
        const QVariantMap entry = item.toMap();
        const QString sid = corvanel::json::toString(corvanel::objectForKeyNullSafe(entry, QStringLiteral("sid")));
        if (!corvanel::hasNoEmptyKey(entry, QStringLiteral("value"))) {
            continue;
        }
        entries.append({sid, corvanel::json::toString(entry.value(QStringLiteral("value")))});
    }
    return entries;
}

void UserConfig::loadServerConfig(ResultBlock block)
{
    HelperClient::commonPostRequest(QStringLiteral("/out/interface/getAllServiceAddressList"), {},
        [block](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (HelperClient::checkErrorAbsent(reply)) {
                if (block) {
                    block(false, QCoreApplication::translate("UserConfig", "无法加载服务器配置！"));
                }
                return;
            }
            const QVariantList data = corvanel::objectForKeyNullSafeArray(reply.toMap(), QStringLiteral("data"));
            auto& store = corvanel::UserDefaults::standard();
            store.setValue(QString::fromLatin1(settings::kServerConfig), data);
            store.synchronize();

            const ServerAddressReceivers& receivers = ServerAddressReceivers::instance();
            for (const auto& [sid, value] : serverAddressesFromReply(reply)) {
                const ServerAddressReceivers::Receiver* receiver = nullptr;
                if (sid == QLatin1String("CAAS_SERVER_ADDR")) {
                    receiver = &receivers.callServerPrefix;
                } else if (sid == QLatin1String("SPS")) {
                    receiver = &receivers.publicAccountPrefix;
                } else if (sid == QLatin1String("STO")) {
                    receiver = &receivers.resourceServer;
                } else if (sid == QLatin1String("SMT4")) {
                    receiver = &receivers.meetingServer;
                }
                // "BRANTEL_MESSAGE_KEY", "SMT" and unknown entries are not handed out.
                if (receiver && *receiver) {
                    (*receiver)(value);
                }
            }
            if (block) {
                block(true, QString());
            }
        });
}

void UserConfig::logout()
{
    logoutWithErrMsg(QString());
}

void UserConfig::logoutWithErrMsg(const QString& errMsg)
{
    if (logoutRunning()) {
        return;
    }
    logoutRunning() = true;
    endSessionWithin(kSessionEndWaitMs,
        // The directory's time stamp is keyed by the user, whom the common library forgets as
        // soon as the server has answered the logout: removed while the key still names them.
        [] { C2Biz::onLogout(); },
        [errMsg](int) { _doLogoutStuff(true, errMsg); });
}

void UserConfig::logoutAndTernimate()
{
    if (logoutRunning()) {
        return;
    }
    logoutRunning() = true;
    corvanel::Dispatch::endBy(QDeadlineTimer(UserConfig::kQuitEndMs));
    endSessionWithin(kQuitServerWaitMs, {}, [](int msLeft) {
        _doLogoutStuff(false, QString());
        // The logout frame must leave before the process ends and takes the connection with
        // it; a link that cannot write keeps the quit waiting only for what is left of the wait
        // (the frame is still handed to the system once when nothing is left).
        CLNMessageSocketMgr::sharedInstance().whenSent(std::min(msLeft, corvanel::Clock::scaled(kQuitFrameDeadlineMs)), [] {
            // exit(), not quit(): quit() first asks the windows to close, and the main window
            // only hides when asked.
            QCoreApplication::exit(0);
        });
    });
}

bool UserConfig::logoutInProgress()
{
    return logoutRunning();
}

void UserConfig::_doLogoutStuff(bool clearData, const QString& errMsg)
{
    // Whose files a clearing logout removes: the session forgets them below.
    const QString userId = getUserId();
    const QString domain = getUserDomain();
    if (const auto& removeMonitor = ShellHooks::instance().removeHotKeyMonitor) {
        removeMonitor();
    }
    DockBadge::setLabel(QStringLiteral(""));
    if (clearData) {
        C2Biz::onLogout();
    }
    CLNCommonConfig::onLogout();
    CLNMessageSocketMgr::sharedInstance().sendUserLogout();
    clearSessionInMemory();
    if (const auto& crashUser = ShellHooks::instance().crashReportUser) {
        crashUser(QString(), QString());
    }
    logoutRunning() = false;
    // Sends the server has not confirmed end with the session: failed rows after a quit, gone
    // with the store after a logout, and none settles in the next session.
    MCMessage::failUnsettledSends();

    QVariantMap info;
    if (!errMsg.isNull()) {
        info.insert(QStringLiteral("errMsg"), errMsg);
    }
    corvanel::NotificationCenter::defaultCenter().post(kNotifyOnLogout, info);

    if (clearData) {
        removeStoredSession();
        CacheMgr::clearAllCache();
        CacheMgr::clearPictureCache();
        // The account file goes with the session it restores.
        CacheMgr::deleteFile(CacheMgr::path4relative(QString::fromLatin1(CacheMgr::kUserAccountFile)));
        CLNMessageDBUtil::onLogoutAndDeleteDatabase();
        CacheMgr::removeUserFiles(userId, domain);
        CLNContactDBUtil::onLogout();
        corvanel::UserDefaults::standard().synchronize();
    } else {
        CLNMessageDBUtil::onLogout();
        CLNContactDBUtil::onLogout();
    }
    MCNotifyCenter::onLogout();
}
