# Warnings for the project's own targets; third-party headers are included as system headers.
function(sky_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SKY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# sky_library(name SOURCES ... [DEPS ...]): a static library of the project with its warnings.
# A library without sources yet is an INTERFACE library, so dependants can already link it.
function(sky_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    sky_warnings(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# sky_program(name SOURCES ... [DEPS ...]): one of the three programs.
function(sky_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  sky_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# sky_test(name SOURCES ... [DEPS ...] [LABELS ...] [DISPLAY] [LOCKS ...] [PER_CASE] [PROCESSORS n]): a
# GoogleTest suite.
# Every ctest test runs through tests/support/testlauncher.sh, in runtime, config and data folders
# of its own. DISPLAY gives each case a test, and an X server, of its own (the others get none and
# Qt's offscreen platform), so window suites run side by side like the rest. LOCKS names what really
# is one per machine, which tests of every suite naming the same lock never use at once; such a
# suite's cases also keep a test each. The cases of any other suite share a process per GoogleTest
# suite (split into shares of a few cases), for which starting the process costs more than most of
# its cases; TIMEOUT stays the limit of one case. PER_CASE keeps a test per case for a suite whose
# cases need a process each (state the program keeps for its whole life). PROCESSORS is how many
# of ctest's job slots each case takes: a case that keeps several busy programs running at once.
set(SKY_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SuiteTests.cmake)
set(SKY_SUITE_MAX_CASES 8)

function(sky_test name)
  cmake_parse_arguments(ARG "DISPLAY;PER_CASE" "TIMEOUT;PROCESSORS" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  sky_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The discovery and every case run through the launcher (listing the cases runs the program as
  # it is).
  set(launcher ${PROJECT_SOURCE_DIR}/tests/support/testlauncher.sh)
  if(ARG_DISPLAY)
    list(APPEND launcher --display)
  endif()
  list(APPEND launcher --)
  if(NOT ARG_DISPLAY AND NOT ARG_LOCKS AND NOT ARG_PER_CASE AND NOT ARG_PROCESSORS)
    sky_suite_tests(${name} "${launcher}" ${ARG_TIMEOUT} "${ARG_LABELS}")
    return()
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:"
    TEST_LIST ${name}_TESTS
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Labels and locks are lists, which do not survive the trip through the discovery's properties
  # (their separators are lost). They are set on the discovered cases by a file of our own that
  # ctest reads after the discovery's: it names every case the discovery listed.
  if(ARG_LABELS OR ARG_LOCKS OR ARG_PROCESSORS)
    set(settings "")
    if(ARG_LABELS)
      string(APPEND settings " LABELS \"${ARG_LABELS}\"")
    endif()
    if(ARG_LOCKS)
      string(APPEND settings " RESOURCE_LOCK \"${ARG_LOCKS}\"")
    endif()
    if(ARG_PROCESSORS)
      string(APPEND settings " PROCESSORS ${ARG_PROCESSORS}")
    endif()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${settings})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# The tests of a suite whose cases share a process per GoogleTest suite: listed when ctest starts,
# and again only once the program has been built anew.
function(sky_suite_tests name launcher timeout labels)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites)
  string(CONCAT content
    "set(PROGRAM [==[$<TARGET_FILE:${name}>]==])\n"
    "set(OUTPUT [==[${base}_tests.cmake]==])\n"
    "if(NOT EXISTS \"\${OUTPUT}\" OR \"\${PROGRAM}\" IS_NEWER_THAN \"\${OUTPUT}\")\n"
    "  set(LAUNCHER [==[${launcher}]==])\n"
    "  set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "  set(TIMEOUT ${timeout})\n"
    "  set(LABELS [==[${labels}]==])\n"
    "  set(MAX_CASES ${SKY_SUITE_MAX_CASES})\n"
    "  include([==[${SKY_SUITE_TESTS_SCRIPT}]==])\n"
    "endif()\n"
    "include(\"\${OUTPUT}\")\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in name order, so that a new suite or
# peer is one new folder and no shared list needs an edit.
function(sky_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
