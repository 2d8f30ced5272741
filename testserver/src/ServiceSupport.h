#pragma once

// What the services of the local server share: the texts of the common refusals and the
// check that the signed-in user belongs to a group.

#include <testserver/Company.h>
#include <testserver/TestServer.h>

namespace corvanel::testserver {

inline const QString kNotLoggedIn = QStringLiteral("登录已失效，请重新登录");
inline const QString kNoGroup = QStringLiteral("群组不存在");
inline const QString kNotMember = QStringLiteral("您不是该群成员");

// The group `groupId` when `userId` is one of its members; else nullptr, with the refusal to
// answer in *refusal.
inline Group* memberGroup(TestServer& server, const QString& groupId, const QString& userId, HttpReply* refusal)
{
    Group* group = server.company().group(groupId);
    if (!group) {
        *refusal = HttpReply::failure(kNoGroup);
        return nullptr;
    }
    if (!group->memberIds.contains(userId)) {
        *refusal = HttpReply::failure(kNotMember);
        return nullptr;
    }
    return group;
}

} // namespace corvanel::testserver
