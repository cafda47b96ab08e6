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

# sky_test(name SOURCES ... [DEPS ...] [LABELS ...] [LOCKS ...]): a GoogleTest suite, each test its own
# ctest case. LOCKS names shared resources (e.g. "display": the one X server's pointer, focus and
# screen) that tests of every suite naming the same lock never use at the same time.
function(sky_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  sky_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The properties reach each discovered case as one flat list of names and values: an empty
  # value would shift every pair after it, and a list value loses its separators on the way, so
  # a case takes one lock, the first named: name the widest ("display") first.
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(GET ARG_LABELS 0 label)
    list(APPEND properties LABELS ${label})
  endif()
  if(ARG_LOCKS)
    list(GET ARG_LOCKS 0 lock)
    list(APPEND properties RESOURCE_LOCK ${lock})
  endif()
  # Listing a suite's tests starts the sanitized binary; on a loaded machine that alone can take
  # longer than the default 5 s.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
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
