/*
 * Forwards the shell's calls to the shared message socket manager.
 */
#include "shell/ShellMessageLink.h"

#include <CLNMessage/CLNMessageSocketMgr.h>

bool ShellMessageLink::setServer(const QString& serverURL, int port)
{
    // The cast keeps only the low 16 bits, so port must be 0 to 65535.
    return CLNMessageSocketMgr::setServer(serverURL, static_cast<quint16>(port));
}

bool ShellMessageLink::connect()
{
    return CLNMessageSocketMgr::sharedInstance().connect();
}

void ShellMessageLink::disConnectAndNotReConnect()
{
    CLNMessageSocketMgr::sharedInstance().disConnectAndNotReConnect();
}
