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
// The screenshot tool is done; before it, the marked-up picture was put on the clipboard.
inline constexpr QLatin1String kNotifyScreenSnapDone("notifyScreenSnapDone");
inline constexpr QLatin1String kNotifyScreenSnapFinishedAndWrite2Pasteboard("notifyScreenSnapFinishedAndWrite2Pasteboard");

// Side panels of the home view for one group {kNotifyKeyGroup: ChatGroupEntityPtr}; a click
// elsewhere closes them.
inline constexpr QLatin1String kNotifyHomeNeedShowGroupSetting("notifyHomeNeedShowGroupSetting");
inline constexpr QLatin1String kNotifyHomeNeedShowGroupSharedFile("notifyHomeNeedShowGroupSharedFile");
// The home view: the side bar alone switches tabs {"key": tab key}; other screens ask it to
// highlight a tab. The collections and booking tabs are told when they show again.
inline constexpr QLatin1String kNotifyTabbarChanged("notifyTabbarChanged");
inline constexpr QLatin1String kNotifySidebarShouldHighlightContact("notifySidebarShouldHighlightContact");
inline constexpr QLatin1String kNotifySidebarShouldHighlightMeeting("notifySidebarShouldHighlightMeeting");
inline constexpr QLatin1String kNotifyMyCollectionWillAppear("notifyMyCollectionWillAppear");
inline constexpr QLatin1String kNotifyMeetingWillAppear("notifyMeetingWillAppear");
// The collections tab: a row of the list was selected {kNotifyKeyChatMessage}; the detail
// column empties; a collection was deleted on the server (the list reloads).
inline constexpr QLatin1String kNotifyCollectionListClickAtMsg("notifyCollectionListClickAtMsg");
inline constexpr QLatin1String kNotifyCollectionListClearSelection("notifyCollectionListClearSelection");
inline constexpr QLatin1String kNotifyCollectionDeleted("notifyCollectionDeleted");
// Side panels of the home view: {"conversation"}, {"meeting", "audit"}, {"group"}, {"group"}.
inline constexpr QLatin1String kNotifyHomeNeedShowHistoryMessage("notifyHomeNeedShowHistoryMessage");
inline constexpr QLatin1String kNotifyHomeNeedShowMeetingDetail("notifyHomeNeedShowMeetingDetail");
inline constexpr QLatin1String kNotifyKeyConversation("conversation");
inline constexpr QLatin1String kNotifyKeyMeeting("meeting");
inline constexpr QLatin1String kNotifyKeyAudit("audit");
// Whisper mode of a chat {"conversationId"}: the side bar is covered and disabled meanwhile;
// leaving it reloads the conversation list.
inline constexpr QLatin1String kNotifyTurnOnSecretMode("notifyTurnOnSecretMode");
inline constexpr QLatin1String kNotifyTurnOffSecretMode("notifyTurnOffSecretMode");
inline constexpr QLatin1String kNotifyDialogListVCJustReload("notifyDialogListVCJustReload");

// Side panels of the home view that a click elsewhere closes.
inline constexpr QLatin1String kNotifyHomeNeedHideGroupSetting("notifyHomeNeedHideGroupSetting");
inline constexpr QLatin1String kNotifyHomeNeedHideGroupSharedFile("notifyHomeNeedHideGroupSharedFile");
inline constexpr QLatin1String kNotifyHomeNeedHideHistoryMessage("notifyHomeNeedHideHistoryMessage");
inline constexpr QLatin1String kNotifyHomeNeedHideMeetingDetail("notifyHomeNeedHideMeetingDetail");
// The classic meeting detail panel: {"meeting": MeetingEntityPtr, "audit": 1 to offer the
// approval buttons, else 0}.
// The classic meeting lists: load the current or the past meetings, or reload what is shown
// after a booking changed.
inline constexpr QLatin1String kNotifyNeedLoadCurrentMeetings("notifyNeedLoadCurrentMeetings");
inline constexpr QLatin1String kNotifyNeedLoadHistoryMeetings("notifyNeedLoadHistoryMeetings");
inline constexpr QLatin1String kNotifyMeetingChangedAndNeedRefresh("notifyMeetingChangedAndNeedRefresh");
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

// The directory was synchronised: at login, or after the server announced a change.
inline constexpr QLatin1String kNotifyContactUpdated("notifyContactUpdated");
// The directory's names that tell where a mention ends were read again (after the directory
// changed, or for the first time since the login): mentions drawn before may now read otherwise.
inline constexpr QLatin1String kNotifyDirectoryNamesChanged("notifyDirectoryNamesChanged");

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
// The renamed group's new name rides along ({"contactGroup": id, "groupName": name}).
inline constexpr QLatin1String kNotifyKeyContactGroupName("groupName");
// An outside contact was added to a personal group ({"contactGroup": id, "newMember":
// C2ContactGroupMemberPtr}).
inline constexpr QLatin1String kNotifyContactGroupAddedOutterMember("notifyContactGroupAddedOutterMember");
inline constexpr QLatin1String kNotifyKeyNewMember("newMember");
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
// The engine's screen capture stopped by itself (the media server ended it): the share is over.
inline constexpr QLatin1String kNotifyAgoraDesktopShareLost("notifyAgoraDesktopShareLost");
inline constexpr QLatin1String kNotifyKeyCallSessionId("sessionId");
inline constexpr QLatin1String kNotifyKeyCallStatus("ccs"); // CAASCallStatusPtr
// With a refusal: the callee refused because another call holds them (bool).
inline constexpr QLatin1String kNotifyKeyCallBusy("busy");
inline constexpr QLatin1String kNotifyKeyUids("uids"); // QVariantList of quint64
inline constexpr QLatin1String kNotifyKeyUid("uid");
inline constexpr QLatin1String kNotifyKeyLevel("level");
inline constexpr QLatin1String kNotifyAgoraVideoZoomView("notifyAgoraVideoZoomView"); // {"view": the tile}
inline constexpr QLatin1String kNotifyKeyView("view");

// The call windows among themselves: the voice window closing, the own microphone switched
// from a member list, tiles hidden from it, the member list to redraw, the video window's full
// screen, and a telephone conference's member added.
inline constexpr QLatin1String kNotifyAgoraAudioWindowWillClose("notifyAgoraAudioWindowWillClose");
inline constexpr QLatin1String kNotifyAgoraSelfMuteStateChanged("notifyAgoraSelfMuteStateChanged"); // {"mute"}
inline constexpr QLatin1String kNotifyKeyMute("mute");
inline constexpr QLatin1String kNotifyAgoraVideoHideEmploysChanged("notifyAgoraVideoHideEmploysChanged"); // {"hideEmploys"}
inline constexpr QLatin1String kNotifyKeyHideEmploys("hideEmploys"); // QList<EmployEntityPtr>
inline constexpr QLatin1String kNotifyMemberStatusTableViewNeedReloadData("notifyMemberStatusTableViewNeedReloadData");
inline constexpr QLatin1String kNotifyAgoraVideoFullScreenSwitched("notifyAgoraVideoFullScreenSwitched"); // {"full"}
inline constexpr QLatin1String kNotifyKeyFull("full");
inline constexpr QLatin1String kNotifyCAASStatusNeedRefresh("notifyCAASStatusNeedRefresh");
// The chat dialog and its cells.
inline constexpr QLatin1String kNotifyChatClickAtAvatar("notifyChatClickAtAvatar"); // {"message", "fromView", kNotifyKeyRect}
inline constexpr QLatin1String kNotifyChatClickAtImage("notifyChatClickAtImage"); // {"cacheURL", "point"}
inline constexpr QLatin1String kNotifyChatClickAtUnreadMsg("notifyChatClickAtUnreadMsg"); // {"message", "fromView", "point"}
inline constexpr QLatin1String kNotifyDialogVCMessageNeedDelete("notifyDialogVCMessageNeedDelete"); // {"msg"}
inline constexpr QLatin1String kNotifyAnotherVoiceIsPlay("notifyAnotherVoiceIsPlay");
inline constexpr QLatin1String kNotifyConversationSetToReadOnlyMode("notifyConversationSetToReadOnlyMode");
inline constexpr QLatin1String kNotifyTextViewGetFocus("notifyTextViewGetFocus");
inline constexpr QLatin1String kNotifyEscKeyPressed("notifyEscKeyPressed");
inline constexpr QLatin1String kNotifyUpAndDownKeyInTextView("notifyUpAndDownKeyInTextView"); // {"event": Qt key}
inline constexpr QLatin1String kNotifyPickFaceCloseWithFace("notifyPickFaceCloseWithFace"); // {"image", "alt"}
inline constexpr QLatin1String kNotifyKeyChatMessage("message"); // MCMessagePtr
inline constexpr QLatin1String kNotifyKeyFromView("fromView"); // QWidget*
inline constexpr QLatin1String kNotifyKeyPoint("point"); // QPoint, global
inline constexpr QLatin1String kNotifyKeyCacheURL("cacheURL"); // QUrl of a local file
inline constexpr QLatin1String kNotifyKeyImage("image"); // QImage
inline constexpr QLatin1String kNotifyKeyAlt("alt");
inline constexpr QLatin1String kNotifyKeyEvent("event");
// The groups tab: a group was picked in the list {kNotifyKeyGroup: ChatGroupEntityPtr}.
inline constexpr QLatin1String kNotifyGroupListSelectOneGroup("notifyGroupListSelectOneGroup");
// The administrator chooser saved the group's administrators.
inline constexpr QLatin1String kNotifyGroupAdminChangedInSettingVC("notifyGroupAdminChangedInSettingVC");
// An announcement was saved: the announcement list reads the group's list again.
inline constexpr QLatin1String kNotifyGroupAnnoucementUpdated("notifyGroupAnnoucementUpdated");
// The messages tab: the side bar's tab switch {"key"}; the conversation list's selection
// {"conversation": MCConversationPtr} and its clearing; whisper mode on and off
// {"conversationId"}; the list's search field {"keyword"} and the keys it passes on to the
// results {"key": Qt key}; a plain reload of the list.
inline constexpr QLatin1String kNotifyKeyTabKey("key");
inline constexpr QLatin1String kNotifyMsgListClickAtConversation("notifyMsgListClickAtConversation");
inline constexpr QLatin1String kNotifyMsgMainSearchKeywordChanged("notifyMsgMainSearchKeywordChanged");
inline constexpr QLatin1String kNotifyUpAndDownKeyToMsgListSearchResult("notifyUpAndDownKeyToMsgListSearchResult");
// The meeting tab. The side menu shows an entry's page {"index"}; a page asks the side menu to
// select an entry as if clicked {"row"}; the booking form, after a booking, drops the kept
// booking page; a template starts a booking {"meeting": MeetingEntityPtr}.
inline constexpr QLatin1String kNotifyAIMeetingClickAtListMenu("notifyAIMeetingClickAtListMenu");
inline constexpr QLatin1String kNotifyAIMSidebarTVCNeedSelect("notifyAIMSidebarTVCNeedSelect");
inline constexpr QLatin1String kNotifyAIMShouldClearCreateMeetingNVC("notifyAIMShouldClearCreateMeetingNVC");
inline constexpr QLatin1String kNotifyAIMTemplateCreate("notifyAIMTemplateCreate");
inline constexpr QLatin1String kNotifyKeyIndex("index");
inline constexpr QLatin1String kNotifyKeyRow("row");
// The booking server's administrator flag of the user changed (a registration or a logout).
inline constexpr QLatin1String kNotifyAIMAdminChanged("notifyAIMAdminChanged");
// A card of the approvals list was answered {"meeting": MeetingEntityPtr, "accept": bool}.
inline constexpr QLatin1String kNotifyAIMAuditClick("notifyAIMAuditClick");
inline constexpr QLatin1String kNotifyKeyAccept("accept");
// A meeting message was answered or acknowledged: the messages page loads its list again.
inline constexpr QLatin1String kNotifyAIMMessageNeedUpdate("notifyAIMMessageNeedUpdate");
// The side bar shows the meeting or the contacts tab.
// The app centre's list was downloaded and cached again.
inline constexpr QLatin1String kNotifyRebuildNModule("notifyRebuildNModule");
