# Message store: the message database and its queues, file caches and downloaded-file records;
# the store service, conversations and the conversation list.
# The database template is added by store/resources.cmake once the library target exists.
set(MESSAGING_STORE_SOURCES
  store/src/CLNMessageCacheMgr.cpp
  store/src/CLNMessageDBUtil.cpp
  store/src/MCFileCacheMgr.cpp
  store/src/MCChatBiz.cpp
  store/src/MCChatBizReadState.cpp
  store/src/M2MessageBiz.cpp
  store/src/MCChatBizUpload.cpp
  store/src/MCConversation.cpp
  store/src/MCConversationCache.cpp
  store/src/MCUnsavedMessages.cpp)
