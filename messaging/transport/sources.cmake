# Message transport: the HTTP client, chunked upload, the resumable download and the message
# link (frames, the persistent connection, incoming frame decoding).
find_package(ZLIB REQUIRED)
set(MESSAGING_TRANSPORT_SOURCES
  transport/src/CLNMessageEncoding.cpp
  transport/src/CLNMessageNetwork.cpp
  transport/src/CLNMessageUpload.cpp
  transport/src/MQLResumeManager.cpp
  transport/src/CLNIncomingMessageProcess.cpp
  transport/src/CLNIncomingMessageRouter.cpp
  transport/src/CLNIncomingChatEvents.cpp
  transport/src/CLNMessageSocketFormatter.cpp
  transport/src/CLNMessageSocketMgr.cpp
  transport/src/LFCGzipUtility.cpp
  transport/src/MinaFrameLog.cpp
  # listed so AUTOMOC sees its Q_OBJECT
  transport/include/CLNMessage/MQLResumeManager.h)
