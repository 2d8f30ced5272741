// What the chat benchmarks share: the bench user's store, messages stored as the link stores
// them, and main() (the store's hooks installed and the conversation filled before the
// benchmarks run, the store deleted after them).
#pragma once

#include "BenchSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>

#include <QApplication>

namespace bench {

// The user "bench1" logged in, with a fresh message store.
inline void openBenchUserStore()
{
    CLNCommonConfig::setUserInfo(QStringLiteral("bench1"), QStringLiteral("bench-token"), QStringLiteral("bench-sn"),
        QStringLiteral("bench.example"), QStringLiteral("Ent"), QString(), QString(), 0);
    CLNMessageDBUtil::initDB();
}

// Stores the messages in one batch and waits, the main loop running, until they are in.
inline void storeMessages(const QList<MCMessagePtr>& messages)
{
    bool done = false;
    MCChatBiz::insertNewMsgs(messages, [&] { done = true; });
    pumpUntil([&] { return done; });
}

inline int runChatMain(int argc, char** argv, void (*fill)())
{
    MainOptions options;
    options.setUp = [fill](const QString&) {
        MCChatBiz::installStoreHooks();
        fill();
        return true;
    };
    options.tearDown = [] { CLNMessageDBUtil::onLogoutAndDeleteDatabase(); };
    return runMain<QApplication>(argc, argv, options);
}

} // namespace bench
