#pragma once

#include <CLNMessage/MCNotifications.h>

#include <QtGlobal>

// Words, timings and bounds of the message link ("MINA" is the kind of server on the other
// end). Every limit on what the peer controls lives here, so one place says how much a server
// may make the client hold.
namespace mina {

// ---- intent words ---------------------------------------------------------------------------
inline constexpr char kIntentDeviceConnect[] = "DEVICECONNECT";
inline constexpr char kIntentDeviceLogin[] = "DEVICELOGIN";
inline constexpr char kIntentDeviceLogout[] = "DEVICELOGOUT";
inline constexpr char kIntentApp2Portal[] = "APP2PORTAL";
inline constexpr char kIntentSplit[] = "SPLITMSGPACKET";
inline constexpr char kIntentPortal2Apps[] = "PORTAL2APPS";
inline constexpr char kIntentPortal2App[] = "PORTAL2APP";
inline constexpr char kIntentConfirm[] = "MINACONFIRM";
inline constexpr char kIntentGzip[] = "GZIP";
// The heartbeat is the one frame without a JSON object of its own.
inline constexpr char kHeartbeatPayload[] = "HEARTBEAT{}";

// "operateType" words of "APP2PORTAL" frames.
inline constexpr char kOpSendMsg[] = "SENDMSG";
inline constexpr char kOpSnapMsg[] = "SNAPMSG";
inline constexpr char kOpReadMsg[] = "READMSG";
inline constexpr char kOpDeleteMsg[] = "DELETEMSG";
inline constexpr char kOpRevoke[] = "REVOKE";
inline constexpr char kOpLottery[] = "LTRINTCT";
inline constexpr char kOpDeleteSession[] = "DELETESESSION";

// Confirmation states and the reason that confirms a repeated send.
inline constexpr char kConfirmSuccess[] = "SUCCESS";
inline constexpr char kConfirmFail[] = "FAIL";
inline constexpr char kConfirmInvalid[] = "INVALID";
inline constexpr char kReasonRepeatSuccess[] = "REPEAT_MESSAGE_STATE_SUCCESS";

// "clientType" of the device frame: the desktop client's wire word.
inline constexpr char kClientType[] = "MAC";

// The link's notifications are in <CLNMessage/MCNotifications.h>.
// Shown (as a localisation key) when the server says the login is no longer valid.
inline constexpr char kInvalidLoginText[] = "您的登录信息已经失效，请重新登录！";

// ---- the link ---------------------------------------------------------------------------------
inline constexpr quint16 kDefaultPort = 9999;
// Setting that overrides the port the link starts with (the application passes its own too).
inline constexpr char kPortSetting[] = "CLNMessage/messageServerPort";
// Setting naming the host the link starts with before the application sets one.
inline constexpr char kHostSetting[] = "CLNMessage/messageServerHost";
// Bool, off unless set: the link speaks TLS (same frames), verifying the server as HTTP does.
inline constexpr char kTlsSetting[] = "CLNMessage/messageServerTls";
inline constexpr char kBuiltInHost[] = "im.corvanel.com";

// Rule durations; they pass through corvanel::Clock::scaled().
inline constexpr int kConnectTimeoutMs = 10000;
inline constexpr int kBodyReadTimeoutMs = 10000;
inline constexpr int kHeartbeatIntervalMs = 60000;
inline constexpr int kReconnectDelayMs = 2000;
// Failed attempts in a row double the wait before the next one, up to this.
inline constexpr int kReconnectDelayMaxMs = 64000;
inline constexpr double kTokenPollSeconds = 1.0;

// ---- frames -----------------------------------------------------------------------------------
// A frame larger than this (length field included) is cut into pieces of Base64 text.
inline constexpr qsizetype kSplitThresholdBytes = 1000;
inline constexpr qsizetype kSplitPieceChars = 800;

// ---- bounds on what the server sends ---------------------------------------------------------
// A length field above this, or of 0, is a wrong header: the link drops and reconnects.
inline constexpr quint32 kMaxFrameLength = 16u * 1024u * 1024u;
// What the link's socket buffers ahead of the frame being read.
inline constexpr qint64 kSocketReadBufferBytes = 256 * 1024;
// A split frame announcing more pieces is dropped.
inline constexpr int kMaxSplitPieces = 4096;
// Split frames waiting for pieces; beyond this the oldest is dropped.
inline constexpr int kMaxPendingSplitFrames = 64;
// Base64 text held for all pending split frames together; beyond this the oldest go.
inline constexpr qsizetype kMaxPendingSplitChars = 64 * 1024 * 1024;
// Completed split ids remembered, so a repeated piece never decodes a frame twice.
inline constexpr int kRememberedSplitIds = 256;
// An inflated "GZIP" body larger than this is dropped.
inline constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;
// Split and gzip frames may wrap one another this deep (a split gzip frame is 2 levels).
inline constexpr int kMaxNestedDecoding = 2;

// Long texts in log lines are cut to this many characters.
inline constexpr qsizetype kLogTextLimit = 1000;

} // namespace mina
