#pragma once

// Prefixes of the message link's log lines, so one grep finds one kind of traffic.
inline constexpr char kMinaLogStatus[] = "[MINA_STATUS]"; // link state changes
inline constexpr char kMinaLogSend[] = "[MINA_SEND]"; // frames written
inline constexpr char kMinaLogRec[] = "[MINA_REC]"; // frames read
inline constexpr char kMinaLogRecDataHead[] = "[MINA_REC_DATA_HEAD]"; // length prefixes read
inline constexpr char kMinaLogDataType[] = "[MINA_DATA_TYPE]"; // intent words read
inline constexpr char kMinaLogChat[] = "[MINA_CHAT]"; // chat messages stored

// First line of every log file set-up.
inline constexpr char kAppStartLogLine[] = "---------------------App启动---------------------";
