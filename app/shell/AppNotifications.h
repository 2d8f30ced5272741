#pragma once

#include <QLatin1String>

// Notifications of the application and their user-info keys. The libraries' own are in
// <CLNCommon/CLNNotifications.h>, <CLNContact/C2Notifications.h> and
// <CLNMessage/MCNotifications.h>.

// The application menu's chat commands.
inline constexpr QLatin1String kNotifyAppMenuChatClear("notifyAppMenuChatClear");
inline constexpr QLatin1String kNotifyAppMenuChatNoInterrupt("notifyAppMenuChatNoInterrupt");
inline constexpr QLatin1String kNotifyAppMenuChatOnTop("notifyAppMenuChatOnTop");
inline constexpr QLatin1String kNotifyAppMenuChatRemove("notifyAppMenuChatRemove");
inline constexpr QLatin1String kNotifyAppMenuChatViewDetail("notifyAppMenuChatViewDetail");

// A message arrived for the user (desktop notification and badge).
inline constexpr QLatin1String kNotifyCLNMessageIncomingNewMessage("notifyCLNMessageIncomingNewMessage");
// The conversation list must be drawn again: all of it, or a draft changed.
inline constexpr QLatin1String kNotifyDialogListJustReload("notifyDialogListJustReload");
inline constexpr QLatin1String kNotifyDialogListDraftChanged("notifyDialogListDraftChanged");

// The main window.
inline constexpr QLatin1String kNotifyExitFullScreenIfNeed("notifyExitFullScreenIfNeed");
inline constexpr QLatin1String kNotifyMainWindowDidBecomeKey("notifyMainWindowDidBecomeKey");
inline constexpr QLatin1String kNotifyMainWindowDidDeminiaturize("notifyMainWindowDidDeminiaturize");
inline constexpr QLatin1String kNotifyMainWindowDidMiniaturize("notifyMainWindowDidMiniaturize");
inline constexpr QLatin1String kNotifyMainWindowDidMove("notifyMainWindowDidMove"); // {"rect"}
inline constexpr QLatin1String kNotifyWindowWidthChanged("notifyWindowWidthChanged");
inline constexpr QLatin1String kNotifyKeyRect("rect");
// A link handed to the program {"url"}.
inline constexpr QLatin1String kNotifyHandleOpenURL("notifyHandleOpenURL");
// The screenshot tool was left without a picture.
inline constexpr QLatin1String kNotifyScreenSnapCancel("notifyScreenSnapCancel");

// Side panels of the home view that a click elsewhere closes.
inline constexpr QLatin1String kNotifyHomeNeedHideGroupSetting("notifyHomeNeedHideGroupSetting");
inline constexpr QLatin1String kNotifyHomeNeedHideGroupSharedFile("notifyHomeNeedHideGroupSharedFile");
inline constexpr QLatin1String kNotifyHomeNeedHideHistoryMessage("notifyHomeNeedHideHistoryMessage");
inline constexpr QLatin1String kNotifyHomeNeedHideMeetingDetail("notifyHomeNeedHideMeetingDetail");
// Arrow and return keys typed in a search field {"key": Qt key}.
inline constexpr QLatin1String kNotifyKeyDownInSearchField("notifyKeyDownInSearchField");
inline constexpr QLatin1String kNotifyKeyKey("key");

// The login screens.
inline constexpr QLatin1String kNotifyLoginDebugAccountChanged("notifyLoginDebugAccountChanged"); // {"username", "userpwd"}
inline constexpr QLatin1String kNotifyKeyUsername("username");
inline constexpr QLatin1String kNotifyKeyUserpwd("userpwd");
inline constexpr QLatin1String kNotifyLoginQRCodeNeedChanged("notifyLoginQRCodeNeedChanged");
inline constexpr QLatin1String kNotifyLoginShowAccountView("notifyLoginShowAccountView");
inline constexpr QLatin1String kNotifyLoginShowQRCodeView("notifyLoginShowQRCodeView");
inline constexpr QLatin1String kNotifyUserForgetPasswordByEmail("notifyUserForgetPasswordByEmail");
inline constexpr QLatin1String kNotifyUserForgetPasswordByMobile("notifyUserForgetPasswordByMobile");
inline constexpr QLatin1String kNotifyUserForgetPasswordClose("notifyUserForgetPasswordClose");
inline constexpr QLatin1String kNotifyForgetPwdResetByMobile2WillAppear("notifyForgetPwdResetByMobile2WillAppear"); // {"userId"}
inline constexpr QLatin1String kNotifyKeyUserId("userId");

// The directory was synchronised after the server announced a change.
inline constexpr QLatin1String kNotifyContactUpdated("notifyContactUpdated");

// The contacts tab: a tree row was clicked ({"dept": department id}, {kNotifyKeyGroup: group
// id}, {"contactGroup": personal group id}); the personal contact groups changed or were read.
inline constexpr QLatin1String kNotifyContactTreeNodeClickAtDept("notifyContactTreeNodeClickAtDept");
inline constexpr QLatin1String kNotifyContactTreeNodeClickAtAdmin("notifyContactTreeNodeClickAtAdmin");
inline constexpr QLatin1String kNotifyContactTreeNodeClickAtGroup("notifyContactTreeNodeClickAtGroup");
inline constexpr QLatin1String kNotifyContactTreeNodeClickAtContactGroup("notifyContactTreeNodeClickAtContactGroup");
inline constexpr QLatin1String kNotifyKeyDept("dept");
inline constexpr QLatin1String kNotifyKeyContactGroup("contactGroup");
inline constexpr QLatin1String kNotifyMsgListClearSelection("notifyMsgListClearSelection");
inline constexpr QLatin1String kNotifyContactGroupUpdated("notifyContactGroupUpdated");
inline constexpr QLatin1String kNotifyContactGroupSyncedWithServer("notifyContactGroupSyncedWithServer");
inline constexpr QLatin1String kNotifyContactGroupRenamed("notifyContactGroupRenamed");
inline constexpr QLatin1String kNotifyContactGroupDeleted("notifyContactGroupDeleted");
inline constexpr QLatin1String kNotifyContactMainSearchKeywordChanged("notifyContactMainSearchKeywordChanged"); // {"keyword"}
inline constexpr QLatin1String kNotifyKeyKeyword("keyword");
// A one-to-one chat was started from a directory screen: the side bar shows the messages tab
// and the conversation list selects {"conversationId"}.
inline constexpr QLatin1String kNotifySidebarShouldHighlightDialog("notifySidebarShouldHighlightDialog");
inline constexpr QLatin1String kNotifyDialogSelectConversationById("notifyDialogSelectConversationById");
inline constexpr QLatin1String kNotifyKeyConversationId("conversationId");

// The server removed the user from the message link.
inline constexpr QLatin1String kNotifyMessageUserKickOff("NOTIFY_MESSAGE_USER_KICK_OFF");

// Calls: participants' state from the call server and the media engine's view of the channel.
inline constexpr QLatin1String kNotifyCAASStatusChanged("notifyCAASStatusChanged"); // {"sessionId", "ccs"}
inline constexpr QLatin1String kNotifyCAASEnded("notifyCAASEnded"); // {"sessionId"}
inline constexpr QLatin1String kNotifyAgoraActionMuteSelf("notifyAgoraActionMuteSelf"); // {"sessionId", "ccs"}
inline constexpr QLatin1String kNotifyAgoraActionUnmuteSelf("notifyAgoraActionUnmuteSelf"); // {"sessionId", "ccs"}
inline constexpr QLatin1String kNotifyAgoraNeedDismissViewController("notifyAgoraNeedDismissViewController");
inline constexpr QLatin1String kNotifyAgoraCurrentUserJoinRoom("notifyAgoraCurrentUserJoinRoom"); // {"uid"}
inline constexpr QLatin1String kNotifyAgoraAudioUIDChanged("notifyAgoraAudioUIDChanged"); // {"uids"}
inline constexpr QLatin1String kNotifyAgoraVideoUIDChanged("notifyAgoraVideoUIDChanged"); // {"uids"}
inline constexpr QLatin1String kNotifyAgoraDidOfflineOfUid("notifyAgoraDidOfflineOfUid"); // {"uids", "uid"}
inline constexpr QLatin1String kNotifyAgoraNetworkQuality("notifyAgoraNetworkQuality"); // {"level"} 1 to 6
inline constexpr QLatin1String kNotifyAgoraDesktopShareFinished("notifyAgoraDesktopShareFinished");
inline constexpr QLatin1String kNotifyKeyCallSessionId("sessionId");
inline constexpr QLatin1String kNotifyKeyCallStatus("ccs"); // CAASCallStatusPtr
inline constexpr QLatin1String kNotifyKeyUids("uids"); // QVariantList of quint64
inline constexpr QLatin1String kNotifyKeyUid("uid");
inline constexpr QLatin1String kNotifyKeyLevel("level");
inline constexpr QLatin1String kNotifyAgoraVideoZoomView("notifyAgoraVideoZoomView"); // {"view": the tile}
inline constexpr QLatin1String kNotifyKeyView("view");

// The side bar shows the meeting or the contacts tab.
inline constexpr QLatin1String kNotifySidebarShouldHighlightMeeting("notifySidebarShouldHighlightMeeting");
inline constexpr QLatin1String kNotifySidebarShouldHighlightContact("notifySidebarShouldHighlightContact");
// The app centre's list was downloaded and cached again.
inline constexpr QLatin1String kNotifyRebuildNModule("notifyRebuildNModule");
