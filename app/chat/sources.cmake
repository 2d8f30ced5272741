# Chat: the messages tab, the conversation list and the chat window.
set(APP_CHAT_SOURCES
  chat/ChatArea.cpp
  chat/ChatArea.h
  chat/MCDialogCellDelegate.cpp
  chat/MCDialogListModel.cpp
  chat/MCDialogListVC.cpp
  chat/MCDialogUpdates.cpp
  chat/MCGroupMsgUnreadListVC.cpp
  chat/MCMsgHomeVC.cpp
  chat/MCMsgMainSearchVC.cpp
  chat/MCMsgSearchModel.cpp
  # listed so AUTOMOC sees their Q_OBJECT
  chat/MCDialogCellDelegate.h
  chat/MCDialogListModel.h
  chat/MCDialogListVC.h
  chat/MCDialogUpdates.h
  chat/MCGroupMsgUnreadListVC.h
  chat/MCMsgHomeVC.h
  chat/MCMsgMainSearchVC.h
  chat/MCMsgSearchModel.h
)
set(APP_CHAT_IMAGES
  chat/resources/images/home_icon_EntNotice.svg
  chat/resources/images/icon_busy.svg
  chat/resources/images/icon_computer.svg
  chat/resources/images/icon_iphone.svg
)
