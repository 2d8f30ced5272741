cmake_minimum_required(VERSION 3.25)
# The libraries translate their Chinese texts at run time, but the translation tools only read the
# application: each such text must be listed in the application's library texts and translated in
# the English table, or an English screen shows it in Chinese. Fails listing each text that is not.
set(libraries common contacts callservice messaging platform)
# Texts that are matched against what a message says rather than shown: translating them would
# change which messages match.
set(matched_not_shown "(视频聊天)" "(语音聊天)")

file(READ ${SOURCE_DIR}/app/shell/LibraryTexts.cpp listed)
file(READ ${SOURCE_DIR}/app/translations/corvanel_en.ts english)
set(missing "")
foreach(library ${libraries})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${library}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} lines ENCODING UTF-8 REGEX "(localized|labelled)\\(\"[^\"]+\"|translate\\(\"[A-Za-z]+\", \"[^\"]+\"\\)")
    foreach(line ${lines})
      string(REGEX MATCHALL "(localized|labelled)\\(\"[^\"]+\"|translate\\(\"[A-Za-z]+\", \"[^\"]+\"\\)" calls "${line}")
      foreach(call ${calls})
        string(REGEX REPLACE ".*\"([^\"]+)\"\\)?$" "\\1" text "${call}")
        # Keys (ASCII) are checked by the keyed-texts lint; log lines never go through these helpers.
        if(text MATCHES "^[ -~]*$" OR text IN_LIST matched_not_shown)
          continue()
        endif()
        string(FIND "${listed}" "\"${text}\")" at)
        string(FIND "${english}" "<source>${text}</source>" translated)
        if(at EQUAL -1 OR translated EQUAL -1)
          file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
          list(APPEND missing "${where}: \"${text}\"")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "library texts not listed in app/shell/LibraryTexts.cpp or not translated in English:\n  ${missing}")
endif()
