# Read by ctest, before it runs the tests of one test program: registers one
# test per test suite of the program, named <program>/<suite> and run with
# --gtest_filter=<suite>.*. A suite runs in one process, so the start-up of a
# program (loading the shared libraries, and under the sanitizers setting
# up their run-time) is paid once per suite instead of once per test.
# Set by the including file: vorn_exe, vorn_prefix, vorn_labels, vorn_dir.
if(NOT EXISTS "${vorn_exe}")
  add_test("${vorn_prefix}/NOT_BUILT" "${vorn_exe}")
  return()
endif()
execute_process(COMMAND "${vorn_exe}" --gtest_list_tests
  WORKING_DIRECTORY "${vorn_dir}" OUTPUT_VARIABLE vorn_list RESULT_VARIABLE vorn_rc)
if(NOT vorn_rc EQUAL 0)
  add_test("${vorn_prefix}/CANNOT_LIST_TESTS" "${vorn_exe}" --gtest_list_tests)
  return()
endif()
# Suite lines start at the line's beginning and end in a dot (a comment may
# follow); test lines are indented.
string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." vorn_suites "\n${vorn_list}")
foreach(vorn_suite IN LISTS vorn_suites)
  string(REGEX REPLACE "^\n(.*)\\.$" "\\1" vorn_suite "${vorn_suite}")
  add_test("${vorn_prefix}/${vorn_suite}" "${vorn_exe}" "--gtest_filter=${vorn_suite}.*")
  set_tests_properties("${vorn_prefix}/${vorn_suite}" PROPERTIES
    LABELS "${vorn_labels}" WORKING_DIRECTORY "${vorn_dir}")
endforeach()
