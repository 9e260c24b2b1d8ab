# Shared build helpers: one static library per source folder, one test executable per test folder.

function(corva_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# For builds compiled once from clean (the test command's builds): the headers that most files
# include, compiled once per target.
option(CORVA_PCH "Precompile the most included headers once per target" OFF)
set(CORVA_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility>
    <vector> <fmt/format.h> <nlohmann/json.hpp>)
set(CORVA_TEST_PCH_HEADERS ${CORVA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
if(CORVA_PCH)
  # Every compile has -pthread, as the desktop libraries' flags do: targets can then share headers
  # precompiled once.
  add_compile_options(-pthread)
endif()

# corva_precompile(<target> <headers...>)
function(corva_precompile target)
  if(CORVA_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# corva_precompile_shared(<target> <kind> <headers...>)
# Targets of one kind (libraries, test suites) are compiled with the same options: the first one's
# precompiled headers serve every later one.
function(corva_precompile_shared target kind)
  if(NOT CORVA_PCH)
    return()
  endif()
  get_property(provider GLOBAL PROPERTY CORVA_PCH_PROVIDER_${kind})
  if(provider)
    target_precompile_headers(${target} REUSE_FROM ${provider})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY CORVA_PCH_PROVIDER_${kind} ${target})
  endif()
endfunction()

# corva_library(<name> [SOURCES <files...>] [EXCLUDE <files...>] [DEPS <targets...>])
# Globs every .cpp below the calling folder into a static library, or takes the SOURCES given
# (paths relative to the folder); EXCLUDE leaves files out of the glob, for a folder that builds
# several libraries. A folder without sources yet becomes an interface library so that
# dependants can still link it.
function(corva_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded ${ARG_EXCLUDE})
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    corva_warnings(${name})
    corva_precompile_shared(${name} library ${CORVA_PCH_HEADERS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# corva_test_suite(<folder> [DEPS <targets...>] [DESKTOP <gtest filter>])
# Globs tests/<folder>/*.cpp (recursively) into corva_<folder>_tests and registers each test with ctest,
# labelled with the folder name (`ctest -L core`). The tests matching DESKTOP need an X display: they are
# left out of the per-test entries and run together as one entry <folder>_desktop_tests inside a
# throw-away desktop (scripts/desktop-session), labelled also `desktop`; a skipped test, or none, fails it.
function(corva_test_suite folder)
  cmake_parse_arguments(ARG "" "DESKTOP" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target corva_${folder}_tests)
  add_executable(${target} ${sources})
  corva_warnings(${target})
  corva_precompile_shared(${target} test ${CORVA_TEST_PCH_HEADERS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The suites see a null sound device only, whatever ALSA plug-ins the machine has installed.
  set(sound_env "ALSA_CONFIG_PATH=${PROJECT_SOURCE_DIR}/tests/support/alsa-tests.conf")
  if(ARG_DESKTOP)
    gtest_discover_tests(${target} TEST_FILTER "-${ARG_DESKTOP}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS ${folder} ENVIRONMENT "${sound_env}")
    # In a private home like the application runs: GTK and WebKit keep caches there.
    add_test(NAME ${folder}_desktop_tests
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home --
                     ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                     $<TARGET_FILE:${target}> --gtest_filter=${ARG_DESKTOP})
    set_tests_properties(${folder}_desktop_tests PROPERTIES TIMEOUT 300 LABELS "${folder};desktop"
                         ENVIRONMENT "${sound_env}"
                         FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\];\\[  PASSED  \\] 0 tests")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${folder}
                         ENVIRONMENT "${sound_env}")
  endif()
endfunction()
