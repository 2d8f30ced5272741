# Message model: settings and logging, the call-back object, rich text and faces; the message
# entity, its content bodies and JSON forms; voice playback.
# The face images are compiled in from model/resources/faces.qrc (AUTORCC of the library).
set(CMAKE_AUTORCC ON)
set(MESSAGING_MODEL_SOURCES
  model/src/CLNActionDelegate.cpp
  model/src/CLNMessageUICommon.cpp
  model/src/FaceTable.cpp
  model/src/MCEmojiTextAttachmentCell.cpp
  model/src/MCFileMessageBody.cpp
  model/src/MCMessage.cpp
  model/src/MCMessageActions.cpp
  model/src/MCMessageSend.cpp
  model/src/MCPictureBytes.cpp
  model/src/MCMessageBody.cpp
  model/src/MCMessageJson.cpp
  model/src/MCMessageConfig.cpp
  model/src/MCTextMessageBody.cpp
  model/src/MCTextUtil.cpp
  model/src/MCVoicePlayer.cpp
  model/src/ModelSupport.cpp
  model/src/RichTextUtil.cpp
  model/resources/faces.qrc)
