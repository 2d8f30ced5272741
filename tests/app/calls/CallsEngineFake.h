#pragma once

// An engine that records every operation and emits events on demand, and timers driven by a
// manual clock.

#include "calls/CallTimer.h"
#include "calls/MediaEngine.h"
#include "calls/XMUtil.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CLNAgoraConfig.h>
#include <TestSupport.h>
#include <platform/UserDefaults.h>

#include <QList>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

namespace calls_test {

// Records the operations in order ("create <appId>", "joinChannel <token>|<channel>|<uid>" ...)
// and keeps the join completion until completeJoin(); the leave completes on the next turn
// of the event loop unless holdLeave is set.
class FakeMediaEngine : public MediaEngine {
public:
    explicit FakeMediaEngine(QStringList* log) : m_log(log) { }

    void setLogFilter(int filter) override { record(QStringLiteral("setLogFilter %1").arg(filter)); }
    int setChannelProfile(int profile) override { return record(QStringLiteral("setChannelProfile %1").arg(profile)); }
    int disableVideo() override { return record(QStringLiteral("disableVideo")); }
    int enableVideo() override { return record(QStringLiteral("enableVideo")); }
    int setVideoProfile(int profile, bool swap) override
    {
        return record(QStringLiteral("setVideoProfile %1 %2").arg(profile).arg(swap));
    }
    int joinChannel(const QString& token, const QString& channel, const QString& info, quint64 uid, JoinDone done) override
    {
        m_join = std::move(done);
        m_channel = channel;
        m_uid = uid;
        return record(QStringLiteral("joinChannel %1|%2|%3|%4").arg(token, channel, info).arg(uid));
    }
    int leaveChannel(LeaveDone done) override
    {
        m_leave = std::move(done);
        if (!holdLeave) {
            QMetaObject::invokeMethod(this, [this] { completeLeave(); }, Qt::QueuedConnection);
        }
        return record(QStringLiteral("leaveChannel"));
    }
    int renewToken(const QString& token) override { return record(QStringLiteral("renewToken %1").arg(token)); }
    int startScreenCapture(quintptr windowId, int frequency, const QRect& rect) override
    {
        return record(QStringLiteral("startScreenCapture %1 %2 %3").arg(windowId).arg(frequency).arg(rect.isEmpty()));
    }
    int stopScreenCapture() override { return record(QStringLiteral("stopScreenCapture")); }
    int startCaptureDeviceTest(VideoSurface*) override { return record(QStringLiteral("startCaptureDeviceTest")); }
    int stopCaptureDeviceTest() override { return record(QStringLiteral("stopCaptureDeviceTest")); }
    int enableLocalVideo(bool enabled) override { return record(QStringLiteral("enableLocalVideo %1").arg(enabled)); }
    int muteLocalAudioStream(bool mute) override { return record(QStringLiteral("muteLocalAudioStream %1").arg(mute)); }
    int muteRemoteAudioStream(quint64 uid, bool mute) override
    {
        record(QStringLiteral("muteRemoteAudioStream %1 %2").arg(uid).arg(mute));
        return uid == 404 ? -1 : 0;
    }
    int muteAllRemoteAudioStreams(bool mute) override
    {
        return record(QStringLiteral("muteAllRemoteAudioStreams %1").arg(mute));
    }
    int setupRemoteVideo(const VideoCanvas& canvas) override
    {
        return record(QStringLiteral("setupRemoteVideo %1 %2").arg(canvas.uid).arg(canvas.renderMode));
    }
    void setMembers(const QSet<quint64>& uids) override { members = uids; }
    bool remoteCameraMissing(quint64) const override { return false; }

    void completeJoin(int elapsed = 5)
    {
        if (auto done = std::exchange(m_join, nullptr)) {
            done(m_channel, m_uid, elapsed);
        }
    }
    void completeLeave()
    {
        if (auto done = std::exchange(m_leave, nullptr)) {
            done();
        }
    }
    bool hasPendingJoin() const { return bool(m_join); }

    void remoteJoined(quint64 uid) { emit didJoinedOfUid(uid, 0); }
    void firstFrame(quint64 uid) { emit firstRemoteVideoDecodedOfUid(uid, QSize(320, 240), 0); }
    void offline(quint64 uid) { emit didOfflineOfUid(uid, 0); }
    void quality(int rx) { emit networkQuality(0, 1, rx); }
    void error(int code) { emit didOccurError(code); }
    // The capture stopped by itself, as when the media server ended the share.
    void screenStopped() { emit screenCaptureStopped(QStringLiteral("media server connection lost")); }

    bool holdLeave = false;
    // Who the controller said is in the call (not an operation of the log: it follows every row).
    QSet<quint64> members;
    // Operations (by their first word) the engine refuses, as an engine that cannot do them.
    QStringList refused;

private:
    int record(const QString& op)
    {
        if (m_log) {
            m_log->append(op);
        }
        return refused.contains(op.section(QLatin1Char(' '), 0, 0)) ? -1 : 0;
    }

    QStringList* m_log;
    JoinDone m_join;
    LeaveDone m_leave;
    QString m_channel;
    quint64 m_uid = 0;
};

// The call controller of one test with fake engines and window openers: each engine made
// writes its operations into `ops` (after "create <appId>"), each call window opened is named
// in `windows` ("audio", "video").
struct FakeCalls {
    QStringList ops;
    QList<QPointer<FakeMediaEngine>> engines;
    QStringList windows;

    FakeMediaEngine* engine() const { return engines.isEmpty() ? nullptr : engines.last().data(); }

    void install()
    {
        XMUtil::setEngineFactory([this](const QString& appId) {
            ops.append(QStringLiteral("create ") + appId);
            auto engine = std::make_unique<FakeMediaEngine>(&ops);
            engines.append(engine.get());
            return engine;
        });
        XMUtil::setWindows({ [this] { windows.append(QStringLiteral("audio")); },
            [this] { windows.append(QStringLiteral("video")); } });
    }

    // Signs the demo user in to the call server at `callServer` and installs the fakes.
    void signInAndInstall(const QString& callServer, const QString& userId, const QString& token, const QString& tokenSN)
    {
        CLNAgoraConfig::setAgoraServerPrefix(callServer);
        UserConfig::setLoginAccout(userId, QStringLiteral("演示"), QStringLiteral("pw"), token, tokenSN, {},
            QStringLiteral("corvanel"), false, {}, {}, {}, {}, false);
        corvanel::UserDefaults::standard().setValue(QStringLiteral("agora_app_id"), QStringLiteral("app-1"));
        install();
    }

    // Ends the call the test left running, so the next test starts without one.
    void endCall()
    {
        XMUtil::terimateCall();
        for (const auto& engine : std::as_const(engines)) {
            if (engine) {
                engine->completeLeave();
            }
        }
        // A real engine's leave takes the media server's answer: the next test must not find
        // this call's controller (and its engine) still there.
        EXPECT_TRUE(corvanel::test::waitUntil([] { return XMUtil::existingInstance() == nullptr; }, corvanel::test::kPatienceMs))
            << "the call's controller outlived the test";
        XMUtil::setInChat(false);
    }

    void uninstall()
    {
        endCall();
        XMUtil::setEngineFactory({});
        XMUtil::setWindows({});
    }
};

// Timers that run only when the test moves the manual clock on.
class ManualTimers {
public:
    struct Entry {
        int interval = 0;
        CallTimer::Tick tick;
        qint64 due = 0;
        bool valid = true;
    };

    ManualTimers()
    {
        CallTimer::setFactory([this](int interval, CallTimer::Tick tick) -> std::unique_ptr<CallTimer> {
            auto entry = std::make_shared<Entry>(Entry { interval, std::move(tick), m_now + interval, true });
            m_entries.append(entry);
            return std::make_unique<Handle>(entry);
        });
    }
    ~ManualTimers() { CallTimer::setFactory({}); }

    // Runs every tick that falls due up to now + ms, in time order.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        while (true) {
            std::shared_ptr<Entry> next;
            for (const auto& e : std::as_const(m_entries)) {
                if (e->valid && e->due <= end && (!next || e->due < next->due)) {
                    next = e;
                }
            }
            if (!next) {
                break;
            }
            m_now = next->due;
            next->due += next->interval;
            const auto tick = next->tick;
            tick();
        }
        m_now = end;
    }
    int liveTimers() const
    {
        return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto& e) { return e->valid; }));
    }

private:
    class Handle : public CallTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) { }
        ~Handle() override { m_entry->valid = false; }
        void invalidate() override { m_entry->valid = false; }
        bool isValid() const override { return m_entry->valid; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    qint64 m_now = 0;
    QList<std::shared_ptr<Entry>> m_entries;
};

} // namespace calls_test
