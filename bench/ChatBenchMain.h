// main() of the chat benchmarks: the store's hooks installed and the conversation filled before
// the benchmarks run, the store deleted after them.
#pragma once

#include "BenchSupport.h"

#include <CLNMessage/CLNMessageDBUtil.h>
#include <CLNMessage/MCChatBiz.h>

#include <QApplication>

namespace bench {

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
