# Run after a QtTest program is built (cmake -P): lists its test functions (PROGRAM -functions) and writes
# one ctest entry per function to OUTPUT, named NAME.function, with the environment ENVIRONMENT (a list
# joined by "|", where <function> stands for the function's name) and QtTest's skip line as the skip
# pattern.
#   cmake -D PROGRAM=... -D NAME=... -D OUTPUT=... -D ENVIRONMENT=... [-D EMULATOR=...] -P qtest_functions.cmake
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${EMULATOR} ${PROGRAM} -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${listing}${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(function "${CMAKE_MATCH_1}")
  string(REPLACE "<function>" "${function}" function_environment "${environment}")
  string(APPEND entries
         "add_test([=[${NAME}.${function}]=] ${EMULATOR} [=[${PROGRAM}]=] [=[${function}]=])\n"
         "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES ENVIRONMENT [=[${function_environment}]=]\n"
         "                     SKIP_REGULAR_EXPRESSION [=[SKIP   : ]=])\n")
endforeach()
if(entries STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions listed no test functions:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${entries}")
