#include "calls/MeetingLinkJoin.h"

#include "calls/XMUtil.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <QCoreApplication>

void MeetingLinkJoin::install()
{
    ShellHooks::instance().joinMeeting = [](const QString& sessionId, qint64 callType, Done done) {
        join(sessionId, callType, std::move(done));
    };
    ShellHooks::instance().describeMeeting = [](const QString& sessionId, Described done) { describe(sessionId, std::move(done)); };
}

QString MeetingLinkJoin::hostNameOf(const CAASTelPtr& tel)
{
    if (!tel) {
        return {};
    }
    const auto caller = std::dynamic_pointer_cast<EmployEntity>(tel->caller());
    if (caller) {
        for (const CAASCallStatusPtr& status : tel->callerStatus()) {
            if (status && status->employ() && status->employ()->employId() == caller->employId() && !status->displayName().isEmpty()) {
                return status->displayName();
            }
        }
    }
    return tel->title();
}

void MeetingLinkJoin::describe(const QString& sessionId, Described done)
{
    CLNAbstractServiceBiz::currentDetail(sessionId, [done = std::move(done)](bool ok, const QString&, const CAASTelPtr& tel, const QVariantMap&) {
        if (!ok || !tel) {
            done(false, QString(), 0);
            return;
        }
        done(true, hostNameOf(tel), tel->callType());
    });
}

void MeetingLinkJoin::join(const QString& sessionId, qint64 callType, Done done)
{
    // The call under way keeps its controller: a second session in it would take over the call.
    // The link of that very call brings its window forward.
    if (XMUtil::isInChat()) {
        const CAASTelPtr current = XMUtil::existingInstance() ? XMUtil::currentTel() : nullptr;
        if (current && current->sessionId() == sessionId && XMUtil::currentAgoraEngineKit()) {
            XMUtil::raiseMeetingWindow();
            done(ShellHooks::JoinResult::Joined, QString());
            return;
        }
        // The call in the way comes forward, and the words with it, on its window: the window the
        // link was followed from (a guest's login window) may still count as the active one, and
        // words said there would stay behind the call, unseen.
        const QString words = QCoreApplication::translate("MeetingLinkJoin", "请先中断当前的通话");
        QWidget* window = XMUtil::meetingWindow();
        if (!window) {
            done(ShellHooks::JoinResult::Failed, words);
            return;
        }
        XMUtil::raiseMeetingWindow();
        // Said once the join's own progress note is gone, which takes every note with it.
        done(ShellHooks::JoinResult::FailedAndSaid, QString());
        UICommon::showError(words, window);
        return;
    }
    CLNAbstractServiceBiz::currentDetail(sessionId,
        [sessionId, callType, done](bool ok, const QString&, const CAASTelPtr& tel, const QVariantMap& data) {
            if (!ok) {
                XMUtil::setInChat(false);
                done(ShellHooks::JoinResult::Failed, QString());
                return;
            }
            XMUtil::setCurrentTel(tel);
            const QString channelId = data.value(QStringLiteral("channelId")).toString();
            const EmployEntityPtr me = C2Biz::findEmployByIdNullSafe(UserConfig::getUserId());
            CLNAgoraBiz::addEmploys({ me }, sessionId, [sessionId, channelId, callType, done](bool added, const QString& text) {
                if (!added) {
                    XMUtil::forgetUnjoined(sessionId);
                    done(ShellHooks::JoinResult::Failed, text);
                    return;
                }
                // Only now a member, the user gets the key to the call's media from the server.
                CLNAbstractServiceBiz::currentDetail(sessionId,
                    [channelId, callType, done](bool ok, const QString&, const CAASTelPtr& member, const QVariantMap&) {
                        if (ok && member) {
                            XMUtil::setCurrentTel(member);
                        }
                        const bool video = callType == kCAASCallTypeVideo;
                        const bool joined = video ? XMUtil::joinVideoWithChannelId(channelId) : XMUtil::joinAudioWithChannelId(channelId);
                        if (joined) {
                            XMUtil::showMeetingWindow(callType);
                        }
                        // A refused engine set-up has shown its own error.
                        done(joined ? ShellHooks::JoinResult::Joined : ShellHooks::JoinResult::FailedAndSaid, QString());
                    });
            });
        });
}
