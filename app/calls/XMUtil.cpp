#include "calls/XMUtil.h"

#include "calls/CallWindowSupport.h"
#include "calls/WebRtcMediaEngine.h"
#include "calls/MCAGVideoWC.h"
#include "calls/MCAGWC.h"
#include "calls/XMIncomingPrompt.h"
#include "shell/AppDelegate.h"
#include "shell/AppNotifications.h"
#include "shell/SettingsKeys.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNAgoraConfig.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/CAASConstants.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCMessage.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

// A setting that names the media application id before the server has given one.
const QString kAppIdSettingKey = QStringLiteral("Calls/mediaAppId");

constexpr int kChannelProfileCommunication = 0;
constexpr int kVideoProfile = 54;
constexpr int kScreenCaptureFrequency = 10;

struct ProcessState {
    QString appId;
    bool inChat = false;
    XMUtil* controller = nullptr;
    XMUtil::Windows windows;
    MediaEngineFactory engineFactory;
    std::function<XMIncomingPrompt*()> prompt;
};

ProcessState& state()
{
    static ProcessState s;
    return s;
}

void post(const QString& name, const QVariantMap& userInfo = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, userInfo);
}

XMIncomingPrompt* incomingPrompt(bool create = true)
{
    if (state().prompt) {
        return state().prompt();
    }
    static QPointer<XMIncomingPrompt> panel;
    if (!panel && create) {
        panel = new XMIncomingPrompt(qApp);
        // The status item is lit while a call rings.
        QObject::connect(panel, &XMIncomingPrompt::hasActivePanelChanged, panel, [](bool active) {
            if (AppDelegate* delegate = AppDelegate::instance()) {
                delegate->setIncomingPanelVisible(active);
            }
        });
    }
    return panel;
}

// The meeting window on screen, where an engine error belongs; none leaves the choice to the toast.
QWidget* callWindow()
{
    for (QWidget* window : { static_cast<QWidget*>(MCAGVideoWC::existingInstance()), static_cast<QWidget*>(MCAGWC::existingInstance()) }) {
        if (window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

void showWindow(const std::function<void()>& show, const char* which)
{
    if (show) {
        show();
    } else {
        corvanel::logInfo(QStringLiteral("%1 not in this build").arg(QLatin1String(which)));
    }
}

// A copy of the session from the server keeps what only this client knows of it: the
// conversation the call was started from, where the host's hang-up leaves its record.
// Rows pushed while a request is on its way are laid over its answer; a request answered after
// more than this many came has lost the oldest of them.
constexpr qsizetype kPushedKept = 64;

CAASTelPtr keepLocalFields(const CAASTelPtr& fresh, const CAASTelPtr& held)
{
    if (fresh && held && fresh != held && !fresh->startupConversation() && fresh->sessionId() == held->sessionId()) {
        fresh->setStartupConversation(held->startupConversation());
    }
    return fresh;
}

// The group a group call's channel names ("Group_<kind>_<group id>"), when this user has it.
QString groupNameOfChannel(const QString& channelId)
{
    const QStringList parts = channelId.split(QLatin1Char('_'));
    if (parts.size() != 3 || parts.first() != QLatin1String("Group")) {
        return {};
    }
    bool ok = false;
    const int groupId = parts.last().toInt(&ok);
    const ChatGroupEntityPtr group = ok ? MCGroupBiz::findGroupFromDBWithGroupId(groupId) : nullptr;
    return group ? group->displayName() : QString();
}

} // namespace

XMUtil::XMUtil()
{
    // A row that changes (someone came, left or was put out) changes whose pictures are taken.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyCAASStatusChanged, this, [this](const corvanel::Notification& n) {
        const CAASCallStatusPtr status = n.userInfo.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>();
        const QString sessionId = n.userInfo.value(kNotifyKeyCallSessionId).toString();
        if (m_tel && status && sessionId == m_tel->sessionId()) {
            m_tel->mergeMemberStatus(status);
            m_pushed.append(status);
            ++m_pushedCount;
            if (m_pushed.size() > kPushedKept) {
                m_pushed.removeFirst();
            }
            tellMembers();
        }
    });
}

XMUtil::~XMUtil()
{
    if (m_engine) {
        m_engine->disconnect(this);
    }
}

void XMUtil::setWindows(Windows windows)
{
    state().windows = std::move(windows);
}

void XMUtil::setEngineFactory(MediaEngineFactory factory)
{
    state().engineFactory = std::move(factory);
}

void XMUtil::setIncomingPrompt(std::function<XMIncomingPrompt*()> prompt)
{
    state().prompt = std::move(prompt);
}

// ---- set-up and state ------------------------------------------------------------------------

void XMUtil::setupAgoraId()
{
    CLNAgoraBiz::getAgoraAppId([](bool ok, const QString& text, const QString& appId) {
        if (!ok || appId.isEmpty()) {
            corvanel::logInfo(QStringLiteral("media application id not refreshed: %1").arg(text));
            return;
        }
        state().appId = appId;
        CLNAgoraConfig::setAgoraAppId(appId);
        corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
        defaults.setValue(QString::fromLatin1(settings::kAgoraAppId), appId);
        defaults.synchronize();
    });
    state().appId = agoraAppId();
    if (!state().appId.isEmpty()) {
        CLNAgoraConfig::setAgoraAppId(state().appId);
    }
}

QString XMUtil::agoraAppId()
{
    if (!state().appId.isEmpty()) {
        return state().appId;
    }
    const corvanel::UserDefaults& defaults = corvanel::UserDefaults::standard();
    const QString stored = defaults.stringValue(QString::fromLatin1(settings::kAgoraAppId));
    if (!stored.isEmpty()) {
        return stored;
    }
    // Our engine does not need one; a call never waits for the server to name it.
    return defaults.stringValue(kAppIdSettingKey, CLNAgoraConfig::agoraAppId());
}

void XMUtil::forgetAgoraId()
{
    state().appId.clear();
}

XMUtil* XMUtil::sharedInstance()
{
    if (!state().controller) {
        state().controller = new XMUtil;
    }
    return state().controller;
}

XMUtil* XMUtil::existingInstance()
{
    return state().controller;
}

namespace {

// Why the call server ended a guest's call: said again on the login screen the guest lands on,
// since the call window it was first said on goes with the guest's session.
QString& guestFarewell()
{
    static QString words;
    return words;
}

} // namespace

void XMUtil::discard(XMUtil* controller)
{
    if (state().controller == controller) {
        state().controller = nullptr;
    }
    if (controller) {
        controller->deleteLater();
    }
}

bool XMUtil::isInChat()
{
    return state().inChat;
}

void XMUtil::setInChat(bool inChat)
{
    state().inChat = inChat;
}

CAASTelPtr XMUtil::currentTel()
{
    // A read: a screen asking after the call has ended must not bring a controller back.
    const XMUtil* controller = state().controller;
    return controller ? controller->m_tel : nullptr;
}

void XMUtil::setCurrentTel(const CAASTelPtr& tel)
{
    sharedInstance()->adopt(tel);
}

void XMUtil::forgetUnjoined(const QString& sessionId)
{
    XMUtil* controller = state().controller;
    if (controller && !controller->m_engine && !controller->m_leaving && controller->m_tel
        && controller->m_tel->sessionId() == sessionId) {
        discard(controller);
    }
}

QWidget* XMUtil::meetingWindow()
{
    return callWindow();
}

bool XMUtil::raiseMeetingWindow()
{
    QWidget* window = callWindow();
    if (!window) {
        return false;
    }
    window->raise();
    window->activateWindow();
    return true;
}

void XMUtil::take(const CAASTelPtr& fresh, std::optional<quint64> pushedBefore)
{
    const CAASTelPtr held = m_tel;
    m_tel = keepLocalFields(fresh, held);
    // Whoever came, left or was put out while the request was on its way stays so: the answer
    // and the pushed rows travel apart, and the answer may come last.
    if (!pushedBefore || !m_tel || !held || held->sessionId() != m_tel->sessionId()) {
        return;
    }
    const quint64 firstKept = m_pushedCount - quint64(m_pushed.size());
    for (quint64 i = std::max(*pushedBefore, firstKept); i < m_pushedCount; ++i) {
        m_tel->mergeMemberStatus(m_pushed.at(qsizetype(i - firstKept)));
    }
}

void XMUtil::adopt(const CAASTelPtr& fresh, std::optional<quint64> pushedBefore)
{
    const CAASTelPtr held = m_tel;
    take(fresh, pushedBefore);
    tellMembers();
    // A new key for the same call: the room's PIN was renewed when someone left it.
    const QString key = m_tel ? m_tel->channelKey() : QString();
    if (m_engine && !m_leaving && held && m_tel && held->sessionId() == m_tel->sessionId() && !key.isEmpty()
        && key != held->channelKey()) {
        m_engine->renewToken(key);
    }
}

void XMUtil::tellMembers()
{
    if (!m_engine || m_leaving) {
        return;
    }
    QSet<quint64> uids;
    for (const CAASCallStatusPtr& status : m_tel ? m_tel->callerStatus() : QList<CAASCallStatusPtr>()) {
        const qint64 id = status && status->isInCall() ? corvanel::json::toInt64(status->clientNumber()) : 0;
        if (id > 0) {
            uids.insert(quint64(id));
        }
    }
    m_engine->setMembers(uids);
}

void XMUtil::refreshMediaKey(const QString& sessionId)
{
    XMUtil* controller = state().controller;
    if (!controller || controller->m_leaving || !controller->m_engine || !controller->m_tel || controller->m_tel->sessionId() != sessionId) {
        return;
    }
    CLNAbstractServiceBiz::currentDetail(sessionId,
        [self = QPointer<XMUtil>(controller), engine = controller->m_engine.get(), sessionId, pushedBefore = controller->m_pushedCount](
            bool ok, const QString&, const CAASTelPtr& tel, const QVariantMap& data) {
            if (!ok || !tel || !self || !self->isCurrent(engine) || !self->m_tel || self->m_tel->sessionId() != sessionId) {
                return;
            }
            // The call goes on without this user: counted out there, so out here too, as the
            // "OUT" event about this user would have said.
            const QString me = UserConfig::getUserId();
            const auto callerStatus = tel->callerStatus();
            const bool stillIn = std::any_of(callerStatus.cbegin(), callerStatus.cend(), [&me](const CAASCallStatusPtr& status) {
                return status && status->employ() && status->employ()->employId() == me && status->status() != kCAASCallStatus_3_Out;
            });
            if (!stillIn) {
                // A removed member's row is gone; one the server lost stays, out, with its reason.
                bool lost = false;
                for (const QVariant& row : data.value(QStringLiteral("callees")).toList()) {
                    lost = lost || (row.toMap().value(QStringLiteral("userid")).toString() == me && saysLost(row.toMap()));
                }
                endedByServer(sessionId, removedFromCallText(lost));
                return;
            }
            self->adopt(tel, pushedBefore);
        });
}

QString XMUtil::removedFromCallText(bool lost)
{
    return lost ? QCoreApplication::translate("CLNActionDelegateHandler", "你已断开与会议的连接")
                : QCoreApplication::translate("CLNActionDelegateHandler", "你已被移出会议");
}

bool XMUtil::saysLost(const QVariantMap& eventOrRow)
{
    return eventOrRow.value(QStringLiteral("reason")).toString() == QLatin1String(CLNAbstractServiceBiz::kReasonLost);
}

QString XMUtil::mediaServerLostText()
{
    return QCoreApplication::translate("CLNActionDelegateHandler", "音视频服务器已断开，通话已结束");
}

QString XMUtil::meetingEndedText()
{
    return QCoreApplication::translate("CLNActionDelegateHandler", "会议已结束");
}

MediaEngine* XMUtil::currentAgoraEngineKit()
{
    XMUtil* controller = state().controller;
    return controller ? controller->m_engine.get() : nullptr;
}

QVariantMap XMUtil::getEmploysAndChannelIdWithCallType(qint64 callType)
{
    const MCConversationPtr conversation = MCChatBiz::findConversationById(MCChatBiz::currentConversationId());
    if (!conversation) {
        return { { QStringLiteral("error"), QCoreApplication::translate("XMUtil", "请先选择一个会话") } };
    }
    const QString toId = conversation->toId();
    if (conversation->type() == MCChatType::Private) {
        const EmployEntityPtr callee = C2Biz::findEmployById(toId);
        if (!callee) {
            return { { QStringLiteral("error"), QCoreApplication::translate("XMUtil", "无效的员工编号") } };
        }
        return { { QStringLiteral("employs"), QVariant::fromValue(QList<EmployEntityPtr> { callee }) },
            { QStringLiteral("channelId"), CLNAgoraBiz::channelIdWithEmploy(callee, callType) } };
    }
    if (conversation->type() == MCChatType::Group) {
        const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(toId.toInt());
        if (!group) {
            return { { QStringLiteral("error"), QCoreApplication::translate("XMUtil", "无效的群组") } };
        }
        const QString own = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId())->employId();
        QList<EmployEntityPtr> employs;
        for (const EmployEntityPtr& member : group->members()) {
            if (member && member->employId() != own) {
                employs.append(member);
            }
        }
        // Members come with the group's details; without them there is nobody to ring.
        if (employs.isEmpty()) {
            return { { QStringLiteral("error"), QCoreApplication::translate("XMUtil", "群成员尚未加载，请稍后再试") } };
        }
        return { { QStringLiteral("employs"), QVariant::fromValue(employs) },
            { QStringLiteral("channelId"), CLNAgoraBiz::channelIdWithGroup(group, callType) } };
    }
    return { { QStringLiteral("error"), QCoreApplication::translate("XMUtil", "当前会话不能发起通话") } };
}

// ---- engine set-up and join -----------------------------------------------------------------

bool XMUtil::setupEngine(bool video)
{
    const QString appId = agoraAppId();
    setInChat(true);
    if (m_engine) {
        m_engine->disconnect(this);
        m_engine.release()->deleteLater();
    }
    if (state().engineFactory) {
        m_engine = state().engineFactory(appId);
    } else {
        m_engine = std::make_unique<WebRtcMediaEngine>(MediaServerSettings::fromUserDefaults(), MediaDevices::detect());
    }
    m_engine->setLogFilter(0);
    m_engine->setChannelProfile(kChannelProfileCommunication);
    connectEngine(m_engine.get());
    if (video) {
        m_engine->enableVideo();
        m_engine->setVideoProfile(kVideoProfile, false);
        m_callType = kCAASCallTypeVideo;
    } else {
        m_engine->disableVideo();
        m_callType = kCAASCallTypeAudio;
    }
    return true;
}

quint64 XMUtil::ownMediaId()
{
    const QString userId = UserConfig::getUserId();
    if (const CAASTelPtr tel = currentTel(); tel && tel->mediaIdOf(userId) > 0) {
        return static_cast<quint64>(tel->mediaIdOf(userId));
    }
    const EmployEntityPtr own = C2Biz::findEmployById(userId);
    return own ? static_cast<quint64>(std::max<qint64>(0, own->agoraId())) : 0;
}

void XMUtil::join(const QString& channelId)
{
    // Whoever is called gets the call's media key with the answer, never while rung: the answer
    // goes first, and the room is entered with the key it brings.
    const QString sessionId = m_tel ? m_tel->sessionId() : QString();
    m_joinReported = false;
    m_heldSelfMute.reset();
    m_answered = !m_iAmCreater && m_engine->needsKeyToJoin() && m_tel && m_tel->channelKey().isEmpty() && !sessionId.isEmpty();
    if (m_answered) {
        reportJoin(m_engine.get(), sessionId, [self = QPointer<XMUtil>(this), channelId] {
            if (self) {
                self->joinMedia(channelId);
            }
        });
        return;
    }
    joinMedia(channelId);
}

void XMUtil::joinMedia(const QString& channelId)
{
    // The id the others' tiles and member rows know this user by; a guest has no other.
    const quint64 uid = ownMediaId();
    MediaEngine* engine = m_engine.get();
    tellMembers();
    engine->joinChannel(m_tel ? m_tel->channelKey() : QString(), channelId, QString(), uid,
        [self = QPointer<XMUtil>(this), engine](const QString&, quint64 joined, int) {
            if (self) {
                self->onJoined(engine, joined);
            }
        });
}

bool XMUtil::isCurrent(const QObject* engine) const
{
    return state().controller == this && !m_leaving && m_engine && m_engine.get() == engine;
}

void XMUtil::onJoined(MediaEngine* engine, quint64 uid)
{
    // A completion after the user left (or from a replaced engine) reports nothing.
    if (!isCurrent(engine)) {
        return;
    }
    m_uids = { uid };
    setInChat(true);
    if (m_callType == kCAASCallTypeVideo) {
        post(kNotifyAgoraCurrentUserJoinRoom, { { kNotifyKeyUid, uid } });
    }
    if (!m_answered) {
        reportJoin(engine, m_tel ? m_tel->sessionId() : QString(), {});
    }
}

void XMUtil::reportJoin(MediaEngine* engine, const QString& sessionId, std::function<void()> then)
{
    CLNAgoraBiz::joinSuccessedWithSessionId(sessionId,
        [self = QPointer<XMUtil>(this), engine, sessionId, then = std::move(then), pushedBefore = m_pushedCount](
            bool ok, const QString& text, bool joinedElsewhere, const CAASTelPtr& tel) {
            if (!self || !self->isCurrent(engine)) {
                // Left while the report was under way: the heartbeat it started must not outlive the call.
                if (ok && CLNAgoraBiz::heartbeatSessionId() == sessionId) {
                    CLNAgoraBiz::_stopHeartbeat();
                }
                return;
            }
            self->m_joinReported = true;
            // A mute asked for while the report was under way goes now, when the server counts
            // this user in, whatever the report's answer (a refusal then says why).
            if (const std::optional<bool> held = std::exchange(self->m_heldSelfMute, std::nullopt); held && !joinedElsewhere) {
                sendSelfMute(self->m_tel, *held);
            }
            if (ok) {
                if (tel && then) {
                    // Not in the room yet: the key is taken as it comes, nothing to renew.
                    self->take(tel, pushedBefore);
                } else if (tel) {
                    self->adopt(tel, pushedBefore);
                }
                if (then) {
                    then();
                }
                return;
            }
            if (joinedElsewhere) {
                UICommon::showError(text);
                terimateCall();
                post(kNotifyAgoraNeedDismissViewController);
            }
        });
}

bool XMUtil::createAudioWithChannelId(const QString& channelId, const CAASTelPtr& tel)
{
    XMUtil* controller = sharedInstance();
    controller->m_tel = tel;
    controller->m_iAmCreater = true;
    if (!controller->setupEngine(false)) {
        return false;
    }
    controller->join(channelId);
    showWindow(state().windows.showAudioControlPanel, "voice meeting window");
    return true;
}

bool XMUtil::createVideoWithChannelId(const QString& channelId, const CAASTelPtr& tel)
{
    XMUtil* controller = sharedInstance();
    controller->m_tel = tel;
    controller->m_iAmCreater = true;
    if (!controller->setupEngine(true)) {
        return false;
    }
    controller->join(channelId);
    showWindow(state().windows.showMakingCall, "video meeting window");
    return true;
}

bool XMUtil::joinAudioWithChannelId(const QString& channelId)
{
    XMUtil* controller = sharedInstance();
    controller->m_iAmCreater = false;
    if (!controller->setupEngine(false)) {
        return false;
    }
    controller->join(channelId);
    return true;
}

bool XMUtil::joinVideoWithChannelId(const QString& channelId)
{
    XMUtil* controller = sharedInstance();
    controller->m_iAmCreater = false;
    if (!controller->setupEngine(true)) {
        return false;
    }
    controller->join(channelId);
    return true;
}

void XMUtil::showMeetingWindow(qint64 callType)
{
    if (callType == kCAASCallTypeVideo) {
        showWindow(state().windows.showMakingCall, "video meeting window");
    } else {
        showWindow(state().windows.showAudioControlPanel, "voice meeting window");
    }
}

void XMUtil::terimateCall(std::function<void()> reported)
{
    XMUtil* controller = state().controller;
    // No call, or one already being ended (logout and window close together): nothing more.
    if (!controller || controller->m_leaving) {
        if (reported) {
            reported();
        }
        return;
    }
    controller->m_leaving = true;
    const QString sessionId = controller->m_tel ? controller->m_tel->sessionId() : QString();
    // A guest's session exists for its call alone: it ends with the call, however the call
    // ended here, once the call server has the exit report (a logout leaving the call is
    // already under way).
    const QString guestToken = UserConfig::isGuestUser() && !UserConfig::logoutInProgress() ? CLNCommonConfig::currentUserToken() : QString();
    const QString words = std::exchange(guestFarewell(), QString());
    CLNAgoraBiz::exitedWithSessionId(sessionId, [reported = std::move(reported), guestToken, words](bool, const QString&) {
        if (reported) {
            reported();
        }
        // Still that guest's session, and not already ending: nobody else is logged out by it.
        if (!guestToken.isEmpty() && UserConfig::isGuestUser() && CLNCommonConfig::currentUserToken() == guestToken
            && !UserConfig::logoutInProgress()) {
            UserConfig::logoutWithErrMsg(words);
        }
    });
    if (!controller->m_engine) {
        discard(controller);
        return;
    }
    controller->m_engine->leaveChannel([self = QPointer<XMUtil>(controller)] {
        if (!self) {
            return;
        }
        setInChat(false);
        discard(self);
    });
}

void XMUtil::endForLogout(std::function<void()> reported)
{
    // A prompt still ringing is refused, so the flag it holds does not block the next session.
    if (XMIncomingPrompt* panel = incomingPrompt(false); panel && panel->phase() == XMIncomingPrompt::Phase::Ringing) {
        panel->clickAtDeny();
    }
    terimateCall(std::move(reported));
}

void XMUtil::endedByServer(const QString& sessionId, const QString& why)
{
    if (sessionId.isEmpty()) {
        return;
    }
    if (XMIncomingPrompt* panel = incomingPrompt(false)) {
        panel->callEnded(sessionId);
    }
    const XMUtil* controller = state().controller;
    if (!controller || controller->m_leaving || !controller->m_tel || controller->m_tel->sessionId() != sessionId) {
        return;
    }
    // Before the windows go: closing them ends the call here.
    if (UserConfig::isGuestUser()) {
        guestFarewell() = why;
    }
    post(kNotifyAgoraNeedDismissViewController);
    // Also when no window is open yet (a callee between accept and the first join).
    terimateCall();
    if (!why.isEmpty()) {
        // The call's windows have just gone (still the active window for a moment): said where
        // the user looks now.
        if (QWidget* window = const_cast<QWidget*>(callwindows::referenceWindow(nullptr))) {
            UICommon::showError(why, window);
        } else {
            UICommon::showError(why);
        }
    }
}

void XMUtil::promptWithCaller(
    const EmployEntityPtr& caller, const QString& channelId, const QString& sessionId, bool isAudio)
{
    if (isInChat()) {
        UICommon::toast(QStringLiteral("%1%2").arg(caller ? caller->name() : QString(), QCoreApplication::translate("XMUtil", "呼叫了您")));
        CLNAgoraBiz::denyCallWithSessionId(sessionId, refusalBusy(), {});
        return;
    }
    CLNAbstractServiceBiz::currentDetail(sessionId,
        [caller, channelId, sessionId, isAudio](bool ok, const QString&, const CAASTelPtr&, const QVariantMap&) {
            if (!ok) {
                corvanel::Logger::instance().diagnostic(QStringLiteral("收到了会议请求，但是无法获取会议信息，忽略！！！"));
                return;
            }
            // Another call may have started (or rung) while the session was fetched.
            if (isInChat()) {
                CLNAgoraBiz::denyCallWithSessionId(sessionId, refusalBusy(), {});
                return;
            }
            XMIncomingPrompt* panel = incomingPrompt();
            if (!panel) {
                return;
            }
            setInChat(true);
            if (AppDelegate* delegate = AppDelegate::instance(); delegate && delegate->menubarController()) {
                delegate->menubarController()->setHasActiveIcon(true);
            }
            const qint64 type = isAudio ? kCAASCallTypeAudio : kCAASCallTypeVideo;
            panel->openWithName(caller ? caller->name() : QString(), channelId, sessionId, type,
                [type](bool accepted) {
                    if (!accepted) {
                        return;
                    }
                    if (type == kCAASCallTypeAudio) {
                        showWindow(state().windows.showAudioControlPanel, "voice meeting window");
                    } else {
                        showWindow(state().windows.showMakingCall, "video meeting window");
                    }
                });
            panel->setGroupName(groupNameOfChannel(channelId));
        });
}

// ---- engine events ---------------------------------------------------------------------------

QVariantList XMUtil::uidList(const QList<quint64>& uids)
{
    QVariantList list;
    for (quint64 uid : uids) {
        list.append(uid);
    }
    return list;
}

void XMUtil::addUid(quint64 uid)
{
    if (!m_uids.contains(uid)) {
        m_uids.append(uid);
    }
}

QString XMUtil::refusalDeclined()
{
    return QStringLiteral("拒绝接听");
}

QString XMUtil::refusalBusy()
{
    return QStringLiteral("会议中");
}

int XMUtil::levelForQuality(int rxQuality)
{
    return rxQuality >= 1 && rxQuality <= 5 ? 6 - rxQuality : 6;
}

QString XMUtil::textForError(int code)
{
    switch (code) {
    case 0:
    case 18:
        return {};
    case 17:
        return QCoreApplication::translate("XMUtil", "无法进入会议频道");
    case 1002:
        return QCoreApplication::translate("XMUtil", "无法建立呼叫");
    case 1003:
        return QCoreApplication::translate("XMUtil", "无法启动摄像头，请再试一次");
    case 1501:
        return QCoreApplication::translate("XMUtil", "未授权访问摄像头，请设置");
    case WebRtcMediaEngine::kErrorMediaServer:
        return QCoreApplication::translate("XMUtil", "无法连接音视频服务器，请挂断后再试");
    case WebRtcMediaEngine::kErrorMediaLost:
        return QCoreApplication::translate("XMUtil", "与音视频服务器的连接已断开，请挂断后再试");
    case WebRtcMediaEngine::kErrorParticipantMedia:
        return QCoreApplication::translate("XMUtil", "无法接收一位参会者的音视频");
    case WebRtcMediaEngine::kErrorCameraLost:
        return QCoreApplication::translate("XMUtil", "摄像头已断开，其他人看不到你的画面");
    case WebRtcMediaEngine::kErrorMicrophoneLost:
        return QCoreApplication::translate("XMUtil", "麦克风已断开，其他人听不到你的声音");
    default:
        return QCoreApplication::translate("XMUtil", "遇到了意外的错误");
    }
}

void XMUtil::connectEngine(MediaEngine* engine)
{
    connect(engine, &MediaEngine::didJoinedOfUid, this, [this, engine](quint64 uid, int) {
        if (!isCurrent(engine) || m_callType != kCAASCallTypeAudio) {
            return;
        }
        addUid(uid);
        if (!m_meetingStart) {
            m_meetingStart = true;
            if (!m_iAmCreater) {
                showWindow(state().windows.showAudioControlPanel, "voice meeting window");
            }
        }
        post(kNotifyAgoraAudioUIDChanged, { { kNotifyKeyUids, uidList(m_uids) } });
    });
    connect(engine, &MediaEngine::firstRemoteVideoDecodedOfUid, this, [this, engine](quint64 uid, QSize, int) {
        if (!isCurrent(engine)) {
            return;
        }
        m_meetingStart = true;
        addUid(uid);
        post(kNotifyAgoraVideoUIDChanged, { { kNotifyKeyUids, uidList(m_uids) } });
    });
    connect(engine, &MediaEngine::didOfflineOfUid, this, [this, engine](quint64 uid, int) {
        if (!isCurrent(engine)) {
            return;
        }
        m_uids.removeAll(uid);
        post(kNotifyAgoraDidOfflineOfUid, { { kNotifyKeyUids, uidList(m_uids) }, { kNotifyKeyUid, uid } });
    });
    connect(engine, &MediaEngine::networkQuality, this, [this, engine](quint64, int, int rxQuality) {
        if (!isCurrent(engine)) {
            return;
        }
        post(kNotifyAgoraNetworkQuality, { { kNotifyKeyLevel, levelForQuality(rxQuality) } });
    });
    connect(engine, &MediaEngine::screenCaptureStopped, this, [this, engine](const QString&) {
        if (isCurrent(engine)) {
            post(kNotifyAgoraDesktopShareLost);
        }
    });
    connect(engine, &MediaEngine::didOccurError, this, [this, engine](int code) {
        if (!isCurrent(engine)) {
            return;
        }
        const QString text = textForError(code);
        if (!text.isEmpty()) {
            UICommon::toast(text, callWindow());
        }
    });
}

// ---- media operations ------------------------------------------------------------------------

bool XMUtil::startScreenShare()
{
    MediaEngine* engine = currentAgoraEngineKit();
    return engine && engine->startScreenCapture(0, kScreenCaptureFrequency, QRect()) == 0;
}

bool XMUtil::stopScreenShare()
{
    MediaEngine* engine = currentAgoraEngineKit();
    return engine && engine->stopScreenCapture() == 0;
}

void XMUtil::testLocalCameraWithView(VideoSurface* view)
{
    if (MediaEngine* engine = currentAgoraEngineKit()) {
        engine->startCaptureDeviceTest(view);
    }
}

void XMUtil::stopTestLocalCamera()
{
    if (MediaEngine* engine = currentAgoraEngineKit()) {
        engine->stopCaptureDeviceTest();
    }
}

void XMUtil::muteLocalAudio(bool mute)
{
    if (MediaEngine* engine = currentAgoraEngineKit()) {
        engine->muteLocalAudioStream(mute);
    }
}

namespace {

void applySelfMute(bool muted)
{
    XMUtil::muteLocalAudio(muted);
    post(kNotifyAgoraSelfMuteStateChanged, { { kNotifyKeyMute, muted } });
}

} // namespace

void XMUtil::setSelfMute(bool mute)
{
    XMUtil* controller = existingInstance();
    const CAASTelPtr tel = controller ? controller->m_tel : nullptr;
    if (mute) {
        applySelfMute(true);
    }
    if (!tel) {
        if (!mute) {
            applySelfMute(false);
        }
        return;
    }
    // In the room but not yet counted in by the call server: asked now, the mute would be
    // refused, and a later join report would count this user in unmuted.
    if (controller->m_engine && !controller->m_leaving && !controller->m_joinReported) {
        controller->m_heldSelfMute = mute;
        return;
    }
    sendSelfMute(tel, mute);
}

void XMUtil::sendSelfMute(const CAASTelPtr& tel, bool mute)
{
    if (!tel) {
        return;
    }
    const auto apply = [](bool muted) { applySelfMute(muted); };
    CAASCallStatusPtr own;
    for (const CAASCallStatusPtr& status : tel->callerStatus()) {
        if (status && status->type() == kCAASMemberEmploy && status->employ()
            && status->employ()->employId() == UserConfig::getUserId()) {
            own = status;
        }
    }
    if (!own) {
        own = CAASCallStatus::callStatusWithRaw({ { QStringLiteral("userid"), UserConfig::getUserId() } });
    }
    const QString sessionId = tel->sessionId();
    CLNAbstractServiceBiz::set(own, mute, sessionId, [mute, sessionId, own, apply](bool ok, const QString& text) {
        const CAASTelPtr current = existingInstance() ? existingInstance()->m_tel : nullptr;
        if (!current || current->sessionId() != sessionId) {
            return;
        }
        if (!ok) {
            // Muted stays muted; the microphone is not opened against the server's word.
            UICommon::showError(text);
            return;
        }
        own->setStatus(mute ? QStringLiteral("MUTE") : QStringLiteral("IN"));
        // Every list of this call shows the server's word now, as the server's event will.
        CAASCallStatusPtr told = CAASCallStatus::callStatusWithRaw(
            { { QStringLiteral("userid"), UserConfig::getUserId() }, { QStringLiteral("numType"), own->clientType() },
                { QStringLiteral("status"), own->status() } });
        post(kNotifyCAASStatusChanged, { { kNotifyKeyCallSessionId, sessionId }, { kNotifyKeyCallStatus, QVariant::fromValue(told) } });
        if (!mute) {
            apply(false);
        }
    });
}

bool XMUtil::muteByUid(quint64 uid, bool mute)
{
    MediaEngine* engine = currentAgoraEngineKit();
    return engine && engine->muteRemoteAudioStream(uid, mute) == 0;
}

void XMUtil::muteAllRemoteAudio(bool mute)
{
    if (MediaEngine* engine = currentAgoraEngineKit()) {
        engine->muteAllRemoteAudioStreams(mute);
    }
}

void XMUtil::shutCamera(bool off)
{
    if (MediaEngine* engine = currentAgoraEngineKit()) {
        engine->enableLocalVideo(!off);
    }
}
