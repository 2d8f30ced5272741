/*
 * Small helpers that keep no state of their own: the debug mode and the signed-in user are read
 * afresh at every call, so a change takes effect at the next one.
 */
#include "CallSupport.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Logger.h>

#include <QCoreApplication>

namespace callservice {

QString text(const char* key)
{
    return QCoreApplication::translate("CLNAgora", key);
}

void diag(const QString& line)
{
    if (CLNCommonConfig::getDebugMode()) {
        corvanel::Logger::instance().diagnostic(line);
    }
}

QVariantMap ownIdentity(const QString& sessionId)
{
    const QString userId = CLNCommonConfig::currentUserId();
    const EmployEntityPtr own = C2Biz::findEmployById(userId);
    // The lookup may find no entry for the user; name and num then come from the session values in
    // CLNCommonConfig.
    return {
        {QStringLiteral("userid"), orEmpty(userId)},
        {QStringLiteral("sessionid"), orEmpty(sessionId)},
        {QStringLiteral("name"), orEmpty(own ? own->name() : CLNCommonConfig::currentUserName())},
        {QStringLiteral("numType"), QStringLiteral("MAC")},
        {QStringLiteral("num"), own ? own->agoraId() : CLNCommonConfig::currentUserAgoraId()},
    };
}

} // namespace callservice
