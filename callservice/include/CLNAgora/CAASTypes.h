#pragma once

// Shared-pointer aliases and completion shapes of the call-service library.
//
// Every completion gets (success, text, payload...): on success the text is a null QString
// and the payload is filled; on failure the text is what to show and the payload is empty.
// Completions run on the main thread.

#include "clnagoradevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <variant>

class CAASCallStatus;
class CAASAbstractItem;
class CAASTel;
class C2SelectItem;
class MCConversation;

using CAASCallStatusPtr = std::shared_ptr<CAASCallStatus>;
using CAASTelPtr = std::shared_ptr<CAASTel>;
using C2SelectItemPtr = std::shared_ptr<C2SelectItem>;
using MCConversationPtr = std::shared_ptr<MCConversation>;

// An entry of a list that mixes directory employees and bare phone numbers.
using CAASMixedMember = std::variant<EmployEntityPtr, QString>;
// A member query's answer: nothing, a selectable item, or a bare number.
using CAASMember = std::variant<std::monostate, C2SelectItemPtr, QString>;

using CAASResultBlock = std::function<void(bool ok, const QString& text)>;
using CAASTelBlock = std::function<void(bool ok, const QString& text, const CAASTelPtr& tel)>;
using CAASDetailBlock
    = std::function<void(bool ok, const QString& text, const CAASTelPtr& tel, const QVariantMap& data)>;
// joinedElsewhere: the user's account is already in this call on another terminal.
using CAASJoinBlock
    = std::function<void(bool ok, const QString& text, bool joinedElsewhere, const CAASTelPtr& tel)>;
using CAASAppIdBlock = std::function<void(bool ok, const QString& text, const QString& appId)>;

// Call types.
inline constexpr qint64 kCAASCallTypeAudio = 101;
inline constexpr qint64 kCAASCallTypeVideo = 102;
inline constexpr qint64 kCAASCallTypeTwilioTel = 201;
inline constexpr qint64 kCAASCallTypeTel = 301;

// Participant types (CAASCallStatus::type).
inline constexpr qint64 kCAASMemberEmploy = 0;
inline constexpr qint64 kCAASMemberPhone = 2;

// A colour as red, green, blue and alpha between 0 and 1 (the library uses no GUI module;
// screens turn it into their colour type).
struct CLNAGORADEVEZORUR_EXPORT CAASColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // "#rrggbb" in 8-bit terms.
    QString name() const;
    bool operator==(const CAASColor&) const = default;
};
