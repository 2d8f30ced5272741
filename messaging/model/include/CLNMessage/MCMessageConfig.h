#pragma once

#include "clnmessagedevezorur_export.h"

#include <CLNMessage/CLNActionDelegate.h>

#include <QFont>
#include <QString>

#include <optional>

// Process-wide settings of the messaging library, set by the application at start-up (and the
// call-back object at each login), read from any thread. Nothing is persisted.
class CLNMESSAGEDEVEZORUR_EXPORT MCMessageConfig {
public:
    // The badge sent with read receipts. The library only lowers or resets it.
    static void setApplicationBadge(qint64 badge);
    static qint64 applicationBadge();
    // Lowers the badge by `count`, never below 0; answers the new badge.
    static qint64 lowerApplicationBadge(qint64 count);

    static void setAPSSoundEnable(bool enable);
    static bool apsSoundEnable();

    // While on, "GZIP" frames are inflated.
    static void setMessageGZipEnable(bool enable);
    static bool messageGZipEnable();

    // While on, face codes carry Chinese names only.
    static void setFaceAltUseChineseOnly(bool chineseOnly);
    static bool faceAltUseChineseOnly();

    // Held strongly until replaced; logout does not clear it.
    static void setActionDelegate(CLNActionDelegatePtr delegate);
    static CLNActionDelegatePtr actionDelegate();

    // Replaces all three; a font passed as nullopt is created again with its default on the
    // next read.
    static void setChatFont(const std::optional<QFont>& chatFont, const std::optional<QFont>& systemFont,
        const std::optional<QFont>& msgListContentFont);
    static QFont getChatFont(); // default: the message font of size 16
    static QFont getSystemFont(); // default: the system font of size 14
    static QFont getMsgListContentFont(); // default: the message font of size 13

    // Sets up the process's logging: the rolling file logger (a new file per set-up, rolled
    // every 86,400 s, at most 30 files) and, in debug mode only, the console. Call once at
    // start-up, before the first log line.
    static void setupLogging();
    // The folder of the rolling log files.
    static QString logDirectory();
};
