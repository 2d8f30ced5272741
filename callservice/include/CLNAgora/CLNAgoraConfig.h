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

    // The media engine's application id for calls: the one the call server named last (kept in
    // the setting "agora_app_id" across runs), else the built-in default. May be read from any
    // thread.
    static QString agoraAppId();
    static void setAgoraAppId(const QString& appId);
    // The refresh after a login: the id at once from the setting (or the default), then the
    // server's answer when it comes; a failed request changes nothing.
    static void refreshAgoraAppId();
    static constexpr const char* kAgoraAppIdKey = "agora_app_id";
    static constexpr const char* kDefaultAgoraAppId = "5e1d90b7c4a2f836d0e9b1c7a4f2d8e3";
};
