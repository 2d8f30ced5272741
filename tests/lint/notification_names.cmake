cmake_minimum_required(VERSION 3.25)
# Notification names are written once, in the constants headers of each library and of the
# application; everywhere else names the constant. Fails listing every literal found elsewhere.
set(headers
  common/include/CLNCommon/CLNNotifications.h
  contacts/include/CLNContact/C2Notifications.h
  messaging/model/include/CLNMessage/MCNotifications.h
  app/shell/AppNotifications.h)
set(found "")
foreach(dir platform common contacts messaging callservice app testserver tests bench fuzz)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  foreach(f ${files})
    if(f IN_LIST headers)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "\"(notify[A-Z][A-Za-z0-9_]*|NotificationName[A-Za-z0-9_]*|NOTIFY_[A-Z0-9_]+)\"")
    foreach(line ${lines})
      string(STRIP "${line}" stripped)
      if(NOT stripped MATCHES "^//")
        string(APPEND found "\n  ${f}: ${stripped}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "notification names written as literals (use the constants):${found}")
endif()
