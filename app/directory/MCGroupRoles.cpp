/*
 * Decides from a group's administrators and owner id what the current user may do, and explains a
 * server refusal by fetching the group again and testing the role on the fresh copy.
 */
#include "directory/MCGroupRoles.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/MCGroupBiz.h>

#include <QObject>
#include <QPointer>

namespace MCGroupRoles {

bool managesGroup(const ChatGroupEntity& group)
{
    return group.isAdmin(CLNCommonConfig::currentUserId());
}

bool dismisses(const QString& ownerId, const ChatGroupEntity& group)
{
    return ownerId.isEmpty() ? managesGroup(group) : ownerId == CLNCommonConfig::currentUserId();
}

bool ownsGroup(const ChatGroupEntity& group)
{
    return dismisses(group.ownerId(), group);
}

void explainRefusal(qint32 groupId, const QString& serverText, bool (*allowed)(const ChatGroupEntity&), const QString& ownText,
    QObject* context, std::function<void(const QString&, const ChatGroupEntityPtr&)> show)
{
    QPointer<QObject> guard(context);
    MCGroupBiz::findGroupById(groupId, [=](bool success, const QString&, const ChatGroupEntityPtr& group) {
        if (!guard) {
            return;
        }
        // A failed fetch proves nothing about the role, so the server's own text is shown then,
        // without a group.
        const bool roleGone = success && group && !allowed(*group);
        show(roleGone ? ownText : serverText, roleGone ? group : nullptr);
    });
}

} // namespace MCGroupRoles
