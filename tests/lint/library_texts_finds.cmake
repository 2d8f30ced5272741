cmake_minimum_required(VERSION 3.25)
# The library-texts lint against a small tree of its own (written to WORK_DIR): it must name a
# text kept as a constant in a header and translated by name, and a text listed under another
# context than the one its call names; a text listed and translated under its context passes.
set(tree ${WORK_DIR}/library_texts_tree)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/messaging/include/Texts.h [=[
#pragma once
namespace texts {
inline constexpr char kExpired[] = "登录已过期";
inline constexpr char kListed[] = "已列出的文字";
}
]=])
file(WRITE ${tree}/messaging/src/Use.cpp [=[
#include "Texts.h"
QString expired() { return QCoreApplication::translate("CLNMessage", texts::kExpired); }
QString listed() { return QCoreApplication::translate("CLNMessage", texts::kListed); }
QString elsewhere() { return QCoreApplication::translate("CLNMessage", "别处列出的文字"); }
]=])
file(WRITE ${tree}/app/shell/LibraryTexts.cpp [=[
    QT_TRANSLATE_NOOP("CLNMessage", "已列出的文字"),
    QT_TRANSLATE_NOOP("CLNCommon", "别处列出的文字"),
]=])
file(WRITE ${tree}/app/translations/corvanel_en.ts [=[
<context>
    <name>CLNCommon</name>
    <message><source>别处列出的文字</source><translation>Listed elsewhere</translation></message>
</context>
<context>
    <name>CLNMessage</name>
    <message><source>已列出的文字</source><translation>Listed</translation></message>
</context>
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLIBRARIES=messaging -P ${LINT}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
set(failures "")
if(result EQUAL 0)
  list(APPEND failures "the lint passed")
endif()
foreach(expected "messaging/src/Use.cpp: \"登录已过期\" (context CLNMessage)"
                 "messaging/src/Use.cpp: \"别处列出的文字\" (context CLNMessage)")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    list(APPEND failures "not named: ${expected}")
  endif()
endforeach()
string(FIND "${output}" "已列出的文字\"" at)
if(NOT at EQUAL -1)
  list(APPEND failures "a listed and translated text was named")
endif()
if(failures)
  message(FATAL_ERROR "${failures}\n${output}")
endif()
