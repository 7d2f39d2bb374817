# cmake -DEXE=<test executable> -DOUT=<file> -P TestCount.cmake
# Writes how many cases the GoogleTest executable runs (its disabled cases left out).
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests: ${status}")
endif()
string(REGEX MATCHALL "\n  [^\n]+" cases "\n${listing}")
set(count 0)
foreach(line IN LISTS cases)
  if(NOT line MATCHES "^\n  DISABLED_")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test")
endif()
file(WRITE ${OUT} ${count})
