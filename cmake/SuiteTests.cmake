# Run by ctest before the tests (see sky_test): lists a test program's cases and adds one ctest
# test per GoogleTest suite, or per share of a large suite, instead of one per case. Each test runs
# its cases in one process, so a suite of cases that take a fraction of a second each no longer pays
# a process start, the sanitizers' start and their leak scan at the end once per case.
#
# In: PROGRAM, LAUNCHER (a list), WORKING_DIRECTORY, TIMEOUT (per case), LABELS (a list),
#     MAX_CASES (cases per test at most), OUTPUT (the ctest file written).

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the cases of ${PROGRAM} failed (${result}):\n${listing}\n${errors}")
endif()

# The listing: "Suite." lines, each followed by its "  Case" lines; parameters and types follow a
# '#' as comments.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  +(.+)$")
    string(STRIP "${CMAKE_MATCH_1}" case)
    list(APPEND cases_${suite} "${case}")
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
  endif()
endforeach()

set(timeout_cap 600)
if(TIMEOUT GREATER timeout_cap)
  set(timeout_cap ${TIMEOUT})
endif()

set(content "")
foreach(suite IN LISTS suites)
  set(cases ${cases_${suite}})
  list(LENGTH cases count)
  if(count EQUAL 0)
    continue()
  endif()
  # Shares of at most MAX_CASES, of sizes that differ by one at most.
  math(EXPR shares "(${count} + ${MAX_CASES} - 1) / ${MAX_CASES}")
  math(EXPR last_share "${shares} - 1")
  foreach(share RANGE ${last_share})
    math(EXPR first "${share} * ${count} / ${shares}")
    math(EXPR end "(${share} + 1) * ${count} / ${shares}")
    math(EXPR last "${end} - 1")
    set(filter "")
    foreach(index RANGE ${first} ${last})
      list(GET cases ${index} case)
      list(APPEND filter "${suite}.${case}")
    endforeach()
    math(EXPR size "${end} - ${first}")
    if(shares EQUAL 1)
      set(name "${suite}")
      set(filter "${suite}.*")
    else()
      math(EXPR number "${share} + 1")
      set(name "${suite}:${number}")
      list(JOIN filter ":" filter)
    endif()
    # A case that hangs still ends its test, though the test's limit grows with its cases.
    math(EXPR timeout "${TIMEOUT} * ${size}")
    if(timeout GREATER timeout_cap)
      set(timeout ${timeout_cap})
    endif()
    set(command "")
    foreach(part IN LISTS LAUNCHER)
      string(APPEND command " [==[${part}]==]")
    endforeach()
    string(APPEND content
      "add_test([==[${name}]==]${command} [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " TIMEOUT ${timeout} ENVIRONMENT DBUS_SESSION_BUS_ADDRESS=disabled:")
    if(LABELS)
      string(APPEND content " LABELS [==[${LABELS}]==]")
    endif()
    string(APPEND content ")\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
