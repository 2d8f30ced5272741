#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CLNAbstractServiceBiz.h>

#include <QList>
#include <QString>

class ChatGroupEntity;

// In-app audio and video calls: the call server's bookkeeping of who was called, joined,
// left or refused, and the heartbeat that keeps the user's membership alive.
class CLNAGORADEVEZORUR_EXPORT CLNAgoraBiz : public CLNAbstractServiceBiz {
public:
    CLNAgoraBiz() = delete;

    // The media engine's application id ("caas/config/getDictionaryByName").
    static void getAgoraAppId(CAASAppIdBlock block);

    // An empty callee list sends nothing and completes with "没有被叫用户".
    static void startAudioCall(const QList<EmployEntityPtr>& callees, const QString& channelId, CAASTelBlock block);
    static void startVideoCall(const QList<EmployEntityPtr>& callees, const QString& channelId, CAASTelBlock block);
    static void _startCall(const QList<EmployEntityPtr>& callees, qint64 callType, const QString& channelId,
                           CAASTelBlock block);

    static void addEmploys(const QList<EmployEntityPtr>& employs, const QString& sessionId, CAASResultBlock block);
    static void addEmploys(const QList<EmployEntityPtr>& employs, const QString& sessionId, bool initiativeJoin,
                           CAASResultBlock block);
    // numType null sends "IOS".
    static void removeEmploy(const QString& userId, const QString& numType, const QString& clientNum,
                             const QString& sessionId, CAASResultBlock block);

    // Reports the join; on success the heartbeat (re)starts for this session before the block
    // runs. A "406" answer completes with joinedElsewhere set.
    static void joinSuccessedWithSessionId(const QString& sessionId, CAASJoinBlock block);
    static void denyCallWithSessionId(const QString& sessionId, const QString& reason, CAASResultBlock block);
    // Stops the heartbeat first, then reports the leave.
    static void exitedWithSessionId(const QString& sessionId, CAASResultBlock block);
    static void sendHeartbeatWithSessionId(const QString& sessionId, CAASResultBlock block);

    // The heartbeat: a beat at once, then one every 30 s (rule time, Clock::scaled) on its own
    // queue "agora_hb"; at most one runs per process. Main thread.
    static void _sendHeartbeat(const QString& sessionId);
    static void _stopHeartbeat();
    // The session id of the running heartbeat; null when none runs.
    static QString heartbeatSessionId();

    // "1v1_<Audio|Video>_<id>_<id>" with the two ids in ascending order.
    static QString channelIdWithEmploy(const EmployEntityPtr& peer, qint64 callType);
    static QString channelIdWithGroup(const std::shared_ptr<ChatGroupEntity>& group, qint64 callType);
    static QString channelIdRandomUUID();
};
