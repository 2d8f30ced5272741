# One function per kind of target, so each CMakeLists.txt stays a few lines.
include_guard(GLOBAL)
include(GenerateExportHeader)

option(CORVANEL_WERROR "Treat warnings as errors" "$ENV{CI}")
set(CORVANEL_SANITIZER "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE CORVANEL_SANITIZER PROPERTY STRINGS "" address thread)
option(CORVANEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

find_program(CORVANEL_CCACHE ccache)
if(CORVANEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CORVANEL_CCACHE}" CACHE STRING "" FORCE)
endif()

if(CORVANEL_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CORVANEL_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CORVANEL_SANITIZER STREQUAL "")
  message(FATAL_ERROR "CORVANEL_SANITIZER must be empty, 'address' or 'thread'")
endif()

# Fuzz builds instrument the libraries too; configure them with CXX=clang++.
if(CORVANEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANEL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(corvanel_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CORVANEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Common settings of every library: alias, hidden symbols, export header, warnings.
# The export header is <lowercase name>_export.h with the macro <UPPERCASE NAME>_EXPORT.
function(_corvanel_library_common target)
  string(REPLACE "-" "_" ident "${target}")
  string(TOLOWER "${ident}" lower)
  string(TOUPPER "${ident}" upper)
  add_library(Corvanel::${target} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    AUTOMOC ON)
  generate_export_header(${target}
    BASE_NAME ${upper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${lower}_export.h)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  corvanel_set_warnings(${target})
endfunction()

# corvanel_add_shared_library(NAME SOURCES ... [PUBLIC libs] [PRIVATE libs])
function(corvanel_add_shared_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  _corvanel_library_common(${target})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  install(TARGETS ${target} LIBRARY)
endfunction()

# corvanel_add_static_library(NAME SOURCES ... [PUBLIC libs] [PRIVATE libs])
function(corvanel_add_static_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  _corvanel_library_common(${target})
  string(REPLACE "-" "_" ident "${target}")
  string(TOUPPER "${ident}" upper)
  target_compile_definitions(${target} PUBLIC ${upper}_STATIC_DEFINE)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# corvanel_add_program(NAME SOURCES ... [LIBS libs])
function(corvanel_add_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  corvanel_set_warnings(${target})
  install(TARGETS ${target} RUNTIME)
endfunction()

# corvanel_add_test(NAME [GUI|WIDGETS] SOURCES ... [LIBS libs] [TIMEOUT seconds])
# GUI: the suite's main() makes a QGuiApplication (fonts, images, text documents);
# WIDGETS: a QApplication (screens).
# Test lists are read when ctest runs, not at build time, so building needs no display.
function(corvanel_add_test target)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(main corvanel-testmain)
  if(ARG_GUI)
    set(main corvanel-testmain-gui)
  elseif(ARG_WIDGETS)
    set(main corvanel-testmain-widgets)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${main} Corvanel::corvanel-testsupport ${ARG_LIBS})
  corvanel_set_warnings(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${target}."
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# corvanel_add_benchmark(NAME SOURCES ... [LIBS libs]): Google Benchmark, never run by ctest.
function(corvanel_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE benchmark::benchmark ${ARG_LIBS})
  corvanel_set_warnings(${target})
endfunction()

# corvanel_add_fuzzer(NAME SOURCES ... [LIBS libs]): a libFuzzer target, built only with CORVANEL_FUZZ.
function(corvanel_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVANEL_FUZZ)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  corvanel_set_warnings(${target})
endfunction()
