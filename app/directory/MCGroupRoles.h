#pragma once

#include <CLNMessage/ChatGroupEntity.h>

#include <QString>

#include <functional>

class QObject;

// The roles the server checks on a group, as the screens can tell them from the group, and
// the refusals they can explain by them.
namespace MCGroupRoles {

// An administrator (the owner among them) names the group, chooses administrators, removes
// members and manages announcements.
bool managesGroup(const ChatGroupEntity& group);
// Only the owner may dismiss; administrators leave like everyone else. Without a known owner
// dismissal is left to the administrators.
bool dismisses(const QString& ownerId, const ChatGroupEntity& group);
bool ownsGroup(const ChatGroupEntity& group);

// A refusal of an operation that needs a role (`allowed` of the group as the server has it
// now, fetched anew): `show` gets `ownText` and the fresh group when the role is gone, else
// the server's text and nothing. Nothing is shown once `context` is gone.
void explainRefusal(qint32 groupId, const QString& serverText, bool (*allowed)(const ChatGroupEntity&), const QString& ownText,
    QObject* context, std::function<void(const QString&, const ChatGroupEntityPtr&)> show);

} // namespace MCGroupRoles
