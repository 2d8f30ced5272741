#pragma once

#include "clnagoradevezorur_export.h"

#include <QString>

// Where the call server is: the prefix the server address list names (sid
// "CAAS_SERVER_ADDR"), set after every login and kept across logouts.
class CLNAGORADEVEZORUR_EXPORT CLNAgoraConfig {
public:
    CLNAgoraConfig() = delete;

    // May be read from any thread.
    static void setAgoraServerPrefix(const QString& prefix);
    static QString agoraServerPrefix();

    // The domain the media-engine application id is asked for when the session has none
    // (a setting, "CLNAgora/fallbackDomain", default "corvanel").
    static QString fallbackDomain();
    static void setFallbackDomain(const QString& domain);
};
