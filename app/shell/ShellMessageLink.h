#pragma once

#include "corvanel_app_export.h"

#include <QString>

// The shell's three uses of the shared message link: point it at the server, connect, and
// drop it without reconnecting (system sleep). Main thread only.
class CORVANEL_APP_EXPORT ShellMessageLink {
public:
    ShellMessageLink() = delete;

    // The server base URL's host and the message port; answers whether they changed.
    static bool setServer(const QString& serverURL, int port);
    // Connects unless connected or connecting; answers whether an attempt started.
    static bool connect();
    static void disConnectAndNotReConnect();

    // The message port the link uses unless told otherwise.
    static constexpr int kDefaultPort = 9999;
};
