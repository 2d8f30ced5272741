#pragma once

// Every user-defaults key of the application, in one place. Keys owned by other areas are
// listed at the end so that the store has one table.

namespace settings {

// ---- session store (UserConfig) -------------------------------------------------------------
inline constexpr char kSaveUserId[] = "SAVE_USER_ID";
inline constexpr char kSaveUserName[] = "SAVE_USER_NAME";
// Kept in the desktop's secret service under this name, never in a file: without a service
// it is not kept, and kPasswordNotStoredNotice asks the login screen to say so once.
inline constexpr char kSaveUserPassword[] = "SAVE_USER_PASSWORD";
inline constexpr char kPasswordNotStoredNotice[] = "passwordNotStoredNotice";
inline constexpr char kSaveUserDomain[] = "SAVE_USER_DOMAIN";
inline constexpr char kSaveUserImage[] = "SAVE_USER_IMAGE";
// Secret store (the owner-only file when no service answers).
inline constexpr char kSaveUserToken[] = "SAVE_USER_TOKEN";
// Secret store, as the token.
inline constexpr char kSaveUserTokenSn[] = "SAVE_USER_TOKEN_SN";
inline constexpr char kSaveUserDeviceToken[] = "SAVE_USER_DEVICE_TOKEN";
inline constexpr char kSaveUserEnterpriseName[] = "SAVE_USER_ENTERPRISE_NAME";
inline constexpr char kSaveUserEnterpriseLogo[] = "SAVE_USER_ENTERPRISE_LOGO";
inline constexpr char kSaveUserMainLine[] = "SAVE_USER_MAIN_LINE";
inline constexpr char kRememberMeAccount[] = "rememberMeAccount";
inline constexpr char kAesKey[] = "aesKey";
inline constexpr char kMinaServer[] = "minaServer";
inline constexpr char kMinaPort[] = "minaPort";
inline constexpr char kSettingSoundState[] = "SETTING_SOUND_STATE";
inline constexpr char kSettingApnSoundState[] = "SETTING_APN_SOUND_STATE";
inline constexpr char kContactTimestamp[] = "contact_timestamp";
// The key the password reset and change operations encipher passwords with.
inline constexpr char kPasswordCipherKey[] = "passwordCipherKey";
// A PEM file of extra trusted CAs (enterprise servers); read by the common library's HTTP core.
inline constexpr char kCaBundlePath[] = "CLNCommon/caBundlePath";

// ---- server addresses (MCGlobal, HelperClient) ------------------------------------------------
inline constexpr char kServerURL[] = "serverURL";
inline constexpr char kServerConfig[] = "serverConfig";
inline constexpr char kServerURL2x[] = "__serverURL_2_x";

// ---- keys owned by other areas ------------------------------------------------------------------
// "%1_main_window_rect" with the current user id: the main window's frame per user.
inline constexpr char kMainWindowRectFormat[] = "%1_main_window_rect";
// "<user id>_key_screensnap" / "<user id>_key_focus": hot-key dictionaries.
inline constexpr char kHotKeyScreenSnapSuffix[] = "_key_screensnap";
inline constexpr char kHotKeyFocusSuffix[] = "_key_focus";
inline constexpr char kPreferenceShortcutScreenSnap[] = "kPreferenceShortcutScreenSnap";
inline constexpr char kPreferenceShortcutFocus[] = "kPreferenceShortcutFocus";
inline constexpr char kAgoraAppId[] = "agora_app_id";
inline constexpr char kMeeting5ServerAddr[] = "MEETING5_SERVER_ADDR";
// IANA id of the zone the booking server's clock times are in; empty: the machine's zone.
inline constexpr char kMeetingEnterpriseTimeZone[] = "MEETING_ENTERPRISE_TIME_ZONE";
inline constexpr char kAIMOutsideMembersFormat[] = "AIMoutsideMembers_%1";
inline constexpr char kMeetingServerAddr[] = "MEETING_SERVER_ADDR";
inline constexpr char kOutsideMembersFormat[] = "outsideMembers_%1";
inline constexpr char kPzServerPrefix[] = "__pzServerPrefix";
inline constexpr char kResourceServerAddress[] = "resourceServerAddress";
inline constexpr char kContactTimeFormat[] = "contact_time_%1_%2_%3";
inline constexpr char kSaveClnContactExtDeparts[] = "SAVE_CLNCONTACTEXT_DEPARTS";
inline constexpr char kSaveClnContactExtUsers[] = "SAVE_CLNCONTACTEXT_USERS";

} // namespace settings
