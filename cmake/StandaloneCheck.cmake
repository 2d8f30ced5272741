# Writes a ninja file that parses each source and header on its own, as a build file by file
# would: batched compiles (CORVANEL_UNITY) let a file lean on the includes of the files before
# it in its batch, and a header on whatever its includer read first.
#   cmake -DBUILD_DIR=<build folder> -DSOURCE_DIR=<tree> -P cmake/StandaloneCheck.cmake
# Reads BUILD_DIR/compile_commands.json (after a build, so moc's files are there) and writes
# BUILD_DIR/standalone/build.ninja: one step per file that no compile of the build reads alone,
# the build's own command with -fsyntax-only.
#  - the first file of a batch is compiled alone by the batch itself, so is a file the batches
#    leave out; every other file of a batch is parsed alone;
#  - a header that is the first include of a source is read alone with that source; every
#    other header is parsed alone with the command of a source beside it, or of a source whose
#    include folders hold it.
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD_DIR OR NOT SOURCE_DIR)
  message(FATAL_ERROR "StandaloneCheck: pass -DBUILD_DIR=... and -DSOURCE_DIR=...")
endif()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
# BATCHES: a file listing the batches to parse again (the others stand as they were checked);
# HEADERS: whether the headers are parsed again too. Without BATCHES, everything is.
set(only_batches "")
if(DEFINED BATCHES)
  file(STRINGS "${BATCHES}" only_batches)
endif()
file(READ "${BUILD_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")

set(steps "")          # ninja build statements
set(step 0)
set(sources_alone "")  # every source read alone, by a compile of the build or by a step here
set(dir_commands "")   # "dir|index" of a source's folder and the command that compiles it
set(bases "")          # the commands, indexed by position: the build's, without -o and -c

function(_escape_ninja out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_add_step what cmd)
  math(EXPR n "${step} + 1")
  _escape_ninja(escaped "${cmd}")
  set(step ${n} PARENT_SCOPE)
  set(steps "${steps}build s/${n}.ok: alone\n  cmd = ${escaped}\n  what = ${what}\n" PARENT_SCOPE)
endfunction()

math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  string(REGEX REPLACE " -o [^ ]+" "" base "${command}")
  string(REGEX REPLACE " -c [^ ]+$" "" base "${base}")
  list(LENGTH bases index)
  string(REPLACE ";" "\\;" stored "${base}")
  list(APPEND bases "${stored}")
  if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
    file(STRINGS "${file}" lines REGEX "^#include \"")
    set(first TRUE)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
      list(APPEND sources_alone "${source}|${index}")
      get_filename_component(dir "${source}" DIRECTORY)
      list(APPEND dir_commands "${dir}|${index}")
      if(first)
        set(first FALSE)
      elseif(DEFINED BATCHES AND NOT file IN_LIST only_batches)
      else()
        _add_step("${source}" "${base} -fsyntax-only ${source}")
      endif()
    endforeach()
  elseif(NOT file MATCHES "^${BUILD_DIR}/")
    list(APPEND sources_alone "${file}|${index}")
    get_filename_component(dir "${file}" DIRECTORY)
    list(APPEND dir_commands "${dir}|${index}")
  endif()
endforeach()

# The include folders of a command in the tree (-I, not -isystem), longest first is not needed:
# a header is looked up in them in order, as the compiler does.
function(_include_dirs out base)
  string(REGEX MATCHALL " -I[^ ]+" flags "${base}")
  set(dirs "")
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^ -I" "" dir "${flag}")
    list(APPEND dirs "${dir}")
  endforeach()
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

# Headers a source reads before anything else: its first line that is not blank or a line
# comment is an #include that resolves to a header of the tree.
set(covered "")
foreach(entry IN LISTS sources_alone)
  string(REGEX REPLACE "\\|[0-9]+$" "" source "${entry}")
  string(REGEX REPLACE "^.*\\|" "" index "${entry}")
  if(NOT EXISTS "${source}")
    continue()
  endif()
  file(STRINGS "${source}" lines LIMIT_COUNT 60)
  set(name "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*$" OR line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "^#include [\"<]([^\">]+)[\">]")
      set(name "${CMAKE_MATCH_1}")
    endif()
    break()
  endforeach()
  if(name STREQUAL "")
    continue()
  endif()
  list(GET bases ${index} base)
  _include_dirs(dirs "${base}")
  get_filename_component(here "${source}" DIRECTORY)
  foreach(dir IN ITEMS "${here}" ${dirs})
    if(EXISTS "${dir}/${name}")
      get_filename_component(real "${dir}/${name}" REALPATH)
      list(APPEND covered "${real}")
      break()
    endif()
  endforeach()
endforeach()

execute_process(COMMAND git ls-files -- "*.h" WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE headers OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" headers "${headers}")
set(outside "")
foreach(relative IN LISTS headers)
  set(header "${SOURCE_DIR}/${relative}")
  get_filename_component(real "${header}" REALPATH)
  if(real IN_LIST covered OR (DEFINED BATCHES AND NOT HEADERS))
    continue()
  endif()
  get_filename_component(dir "${header}" DIRECTORY)
  # Of the commands that compile a source beside it, the one with the most flags: a folder's
  # header-only helpers serve its widest target (a test library built for plain and widget tests).
  set(found "")
  set(widest 0)
  foreach(entry IN LISTS dir_commands)
    if(entry MATCHES "^(.*)\\|([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL dir)
      set(candidate ${CMAKE_MATCH_2})
      list(GET bases ${candidate} base)
      string(LENGTH "${base}" width)
      if(width GREATER widest)
        set(found ${candidate})
        set(widest ${width})
      endif()
    endif()
  endforeach()
  if(found STREQUAL "")
    # A header of an include folder: the first command that has the folder.
    list(LENGTH bases n)
    math(EXPR n "${n} - 1")
    foreach(index RANGE ${n})
      list(GET bases ${index} base)
      _include_dirs(dirs "${base}")
      foreach(include IN LISTS dirs)
        string(FIND "${header}" "${include}/" at)
        if(at EQUAL 0)
          set(found ${index})
          break()
        endif()
      endforeach()
      if(NOT found STREQUAL "")
        break()
      endif()
    endforeach()
  endif()
  if(found STREQUAL "")
    list(APPEND outside "${relative}")
    continue()
  endif()
  list(GET bases ${found} base)
  _add_step("${header}" "printf '#include \"%s\"\\n' '${header}' | ${base} -x c++ -fsyntax-only -")
endforeach()

file(MAKE_DIRECTORY "${BUILD_DIR}/standalone/s")
file(WRITE "${BUILD_DIR}/standalone/build.ninja"
  "# Written by cmake/StandaloneCheck.cmake: each file parsed on its own.\n"
  "rule alone\n  command = $cmd && touch $out\n  description = alone $what\n\n"
  "${steps}")
list(LENGTH outside n_outside)
message(STATUS "standalone: ${step} files to parse alone; ${n_outside} headers outside this build's targets")
foreach(relative IN LISTS outside)
  message(STATUS "  not in this build: ${relative}")
endforeach()
