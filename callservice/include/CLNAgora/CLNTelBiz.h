#pragma once

#include "clnagoradevezorur_export.h"

#include <CLNAgora/CLNAbstractServiceBiz.h>

#include <QList>
#include <QString>
#include <QVariant>

// Telephone conferences: the call server rings the phones of the caller and every callee.
// Every number sent carries "+86" unless it starts with "+", and the number type "PSTN".
class CLNAGORADEVEZORUR_EXPORT CLNTelBiz : public CLNAbstractServiceBiz {
public:
    CLNTelBiz() = delete;

    // "" for a null text; unchanged when it starts with "+"; else "+86" in front.
    static QString areaCodeWithPhoneNumber(const QString& phone);

    // Starts a conference with the employees that have a number.
    static void startCall(const QList<EmployEntityPtr>& employs, qint64 callType, CAASTelBlock block);
    // Items are employees or maps {"phone", "name"?}; other items are skipped.
    static void startCallMixed(const QVariantList& callees, qint64 callType, CAASTelBlock block);
    static void startCallMixed(const QList<CAASMixedMember>& callees, qint64 callType, CAASTelBlock block);
    static void startCallWithPhone(const QString& phone, const QString& name, qint64 callType, CAASTelBlock block);

    static void telAddEmploy(const EmployEntityPtr& employ, const QString& sessionId, CAASResultBlock block);
    static void telAddPhone(const QString& phone, const QString& name, const QString& sessionId, CAASResultBlock block);
    static void remove(const CAASCallStatusPtr& status, const QString& sessionId, CAASResultBlock block);
};
