# Chat: the messages tab, the conversation list and the chat window.
set(APP_CHAT_SOURCES
  chat/MCDialogListModel.cpp
  chat/MCDialogListModel.h
)
