# One function per kind of target, so each CMakeLists.txt stays a few lines.
include_guard(GLOBAL)
include(GenerateExportHeader)

# On by default so a local build refuses what the CI build refuses.
option(CORVANEL_WERROR "Treat warnings as errors" ON)
set(CORVANEL_SANITIZER "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE CORVANEL_SANITIZER PROPERTY STRINGS "" address thread)
option(CORVANEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# Most of a compile here is reading the Qt and gtest headers, so each target compiles its sources
# in batches, one translation unit per batch (about half the CPU time of file by file). Names at
# file scope (anonymous namespaces, static helpers) must be unique within a target; a file that
# cannot share its batch is marked SKIP_UNITY_BUILD_INCLUSION.
option(CORVANEL_UNITY "Compile each target's sources in batches (unity build)" ON)
set(CMAKE_UNITY_BUILD ${CORVANEL_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
# A class whose member has a type from its file's anonymous namespace is fine in that file, but
# GCC flags it once the file is included into a batch.
if(CORVANEL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# moc reads headers only, so a target's moc step need not wait until the libraries it links are
# built: their compiles overlap, and two cores stay busy.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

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

# corvanel_add_program(NAME SOURCES ... [LIBS libs] [NO_INSTALL])
# NO_INSTALL: a development tool that stays out of an installed prefix.
function(corvanel_add_program target)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  corvanel_set_warnings(${target})
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target} RUNTIME)
  endif()
endfunction()

# corvanel_add_test(NAME [GUI|WIDGETS] SOURCES ... [LIBS libs] [TIMEOUT seconds] [REAL_TIME filter])
# GUI: the suite's main() makes a QGuiApplication (fonts, images, text documents);
# WIDGETS: a QApplication (screens).
# REAL_TIME: the tests (a gtest filter: "Suite.*:Other*") that run a call as it happens, its
# sound and pictures due within real-time limits. They hold the lock corvanel-real-time: ctest
# runs no two of them at once, so they never starve each other of CPU (each such test is a whole
# call: media server, sound servers, peers). The rest of the executable runs in parallel as ever.
# Test lists are read when ctest runs, not at build time, so building needs no display.
function(corvanel_add_test target)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "TIMEOUT;REAL_TIME" "SOURCES;LIBS" ${ARGN})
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
  # Listing the tests starts the program; on a loaded machine that takes far more than the 5 s
  # CMake allows by default.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${target}.")
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_REAL_TIME)
    # The executable is listed twice, each time with a filter, as the module sets one set of
    # properties on all the tests of a listing.
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "-${ARG_REAL_TIME}" TEST_LIST ${target}_TESTS
      PROPERTIES ${properties})
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${ARG_REAL_TIME}" TEST_LIST ${target}_REAL_TIME_TESTS
      PROPERTIES ${properties} RESOURCE_LOCK corvanel-real-time)
  else()
    gtest_discover_tests(${target} ${discovery} PROPERTIES ${properties})
  endif()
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

# corvanel_add_app_area(AREA [USES areas...] [LIBS libs...])
# One screen area of the application (app/<AREA>/) as the static library corvanel-app-<AREA>.
# Its sources and pictures come from app/<AREA>/sources.cmake (APP_<AREA>_SOURCES and
# APP_<AREA>_IMAGES, paths relative to app/). Headers are included from app/ ("shell/UICommon.h"),
# and an area sees only itself and the areas it builds on: its include folder holds links to just
# those, so including a later area fails to compile. The set seen is kept in the property
# CORVANEL_AREAS_SEEN for the areas built on this one.
function(corvanel_add_app_area area)
  cmake_parse_arguments(ARG "" "" "USES;LIBS" ${ARGN})
  string(TOUPPER "${area}" upper)
  string(REPLACE "-" "_" upper "${upper}")
  set(APP_${upper}_SOURCES "")
  set(APP_${upper}_IMAGES "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/sources.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/${area}/sources.cmake)
  endif()
  set(target corvanel-app-${area})

  set(seen ${area})
  set(uses "")
  foreach(used ${ARG_USES})
    get_target_property(used_seen corvanel-app-${used} CORVANEL_AREAS_SEEN)
    list(APPEND seen ${used_seen})
    list(APPEND uses corvanel-app-${used})
  endforeach()
  list(REMOVE_DUPLICATES seen)

  set(view ${CMAKE_BINARY_DIR}/app-areas/${area})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(s ${seen})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${s} ${view}/${s} SYMBOLIC)
  endforeach()

  if(APP_${upper}_SOURCES)
    add_library(${target} STATIC ${APP_${upper}_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PRIVATE ${view})
    target_link_libraries(${target} PUBLIC ${uses} ${ARG_LIBS})
    corvanel_set_warnings(${target})
    if(APP_${upper}_IMAGES)
      qt_add_resources(${target} "app_${upper}_images" PREFIX "/images"
        BASE ${CMAKE_CURRENT_SOURCE_DIR}/${area}/resources/images FILES ${APP_${upper}_IMAGES})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${uses} ${ARG_LIBS})
  endif()
  add_library(Corvanel::${target} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    CORVANEL_AREAS_SEEN "${seen}"
    CORVANEL_AREA_VIEW "${view}"
    CORVANEL_AREA_SOURCES "${APP_${upper}_SOURCES}")
endfunction()
