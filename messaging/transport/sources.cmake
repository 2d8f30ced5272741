# Message transport: the HTTP client, chunked upload and the resumable download.
set(MESSAGING_TRANSPORT_SOURCES
  transport/src/CLNMessageEncoding.cpp
  transport/src/CLNMessageNetwork.cpp
  transport/src/CLNMessageUpload.cpp
  transport/src/MQLResumeManager.cpp
  # listed so AUTOMOC sees its Q_OBJECT
  transport/include/CLNMessage/MQLResumeManager.h)
