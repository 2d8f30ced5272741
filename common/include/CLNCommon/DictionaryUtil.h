#pragma once

#include "clncommondevezorur_export.h"

// The null-safe readers (objectForKeyNullSafe, hasNoEmptyKey, toNoNullDictionary...) live in
// the platform layer; included here so one header gives the whole family.
#include <platform/Json.h>

#include <QVariantMap>

namespace corvanel {

// A copy of `parameters` with the session's request parameters added (token, tokenSN,
// loginUserId, loginDomain, deviceId, clientType, lang). Keys the caller set are kept and
// empty values are not added, so applying it twice gives the same dictionary.
CLNCOMMONDEVEZORUR_EXPORT QVariantMap dictionaryWithRequestParam(const QVariantMap& parameters = {});
// The same plus "agoraId" (the media-engine user id as text) for the call server.
CLNCOMMONDEVEZORUR_EXPORT QVariantMap dictionaryWithRequestParam4CAAS(const QVariantMap& parameters = {});
// `object` with the message link's connection fields added (userId, tokenSN, lang,
// clientVersion); keys already present are kept.
CLNCOMMONDEVEZORUR_EXPORT QVariantMap dictionary4MinaConnect(const QVariantMap& object = {});

} // namespace corvanel
