#pragma once

#include <QLatin1String>

// Notifications of the messaging library and their user-info keys. Where a notification is
// posted from a worker, screens observe it with NotificationCenter::observe.

// The conversation list changed. From the store: {"from": "devezorur", "msgs": messages} after
// stored messages, {"conversations": list} after a rebuild; from other places no user info.
inline constexpr QLatin1String kNotifyMessageUpdated("notifyMessageUpdated");
inline constexpr QLatin1String kNotifyKeyFrom("from");
inline constexpr QLatin1String kNotifyKeyMsgs("msgs");
inline constexpr QLatin1String kNotifyKeyConversations("conversations");
// Followed by the conversation id: a message of that conversation was stored {"msg": message}.
inline constexpr QLatin1String kNotifyConversationUpdatedPrefix("notifyConversationUpdated_");
inline constexpr QLatin1String kNotifyKeyMessage("msg");
// A message's newer sender picture reached the directory {"employId"} (store thread).
inline constexpr QLatin1String kNotifyUserAvatarUpdatedByMessage("notifyUserAvatarUpdatedByMessage");
inline constexpr QLatin1String kNotifyKeyEmployId("employId");
// The server revoked a message {"sessionId", "msgId"}.
inline constexpr QLatin1String kNotifyMessageRevoked("notifyMessageRevoked");
inline constexpr QLatin1String kNotifyKeySessionId("sessionId");
// Remote unread counts: of group messages {"gunreads"}, of one private message {"msgId", ...},
// and of a group message's read lists after they were fetched.
inline constexpr QLatin1String kNotifyMessageRemoteUnreadChanged("notifyMessageRemoteUnreadChanged");
inline constexpr QLatin1String kNotifyKeyGroupUnreads("gunreads");
inline constexpr QLatin1String kNotifyPrivateMessageRemoteUnreadChanged("notifyPrivateMessageRemoteUnreadChanged");
inline constexpr QLatin1String kNotifyGroupMessageRemoteUnreadChanged("notifyGroupMessageRemoteUnreadChanged");
// A group was fetched anew {"group"}; its newest announcement changed.
inline constexpr QLatin1String kNotifyGroupDetailChanged("notifyGroupDetailChanged");
inline constexpr QLatin1String kNotifyKeyGroup("group");
inline constexpr QLatin1String kNotifyGroupAnnoucementLastChanged("notifyGroupAnnoucementLastChanged");
// The desktop-login permission and data-wipe requests of the server (the message as user info).
inline constexpr QLatin1String kNotifyDeviceMsgPermission("notifyDeviceMsgPermission");
inline constexpr QLatin1String kNotifyDeviceMsgRuinData("notifyDeviceMsgRuinData");
// Received messages could not be stored (the disk is full, or failing): the link waits until
// they are (posted once each time it starts waiting); then kNotifyMessageStoreRecovered.
inline constexpr QLatin1String kNotifyMessageStoreFailed("notifyMessageStoreFailed");
inline constexpr QLatin1String kNotifyMessageStoreRecovered("notifyMessageStoreRecovered");
// The message link came up or went down {"connect": bool}.
inline constexpr QLatin1String kNotifyConnectStateChange("notifyMINAConnectStateChange");
inline constexpr QLatin1String kNotifyKeyConnect("connect");
// The message server's certificate was refused {"reason": the verifier's words}; posted once
// per run of failed attempts, not at every retry.
inline constexpr QLatin1String kNotifyConnectCertificateRefused("notifyMINACertificateRefused");
inline constexpr QLatin1String kNotifyKeyReason("reason");
// A sent message settled: the notification is named by its mark id, {"success", "msgId"}; a
// failure by the mark id followed by kNotifyFailSuffix.
inline constexpr QLatin1String kNotifyKeySuccess("success");
inline constexpr QLatin1String kNotifyKeyMsgId("msgId");
inline constexpr QLatin1String kNotifyFailSuffix("_fail");
// The group lottery.
inline constexpr QLatin1String NotificationNameLotteryCreatorStatusChanged("NotificationNameLotteryCreatorStatusChanged");
inline constexpr QLatin1String NotificationNameLotteryOpened("NotificationNameLotteryOpened");
