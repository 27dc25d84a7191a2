# Runs SCRIPT with ARGS (separated by '|'), JOBS and the build root
# BUILD_ROOT; the run must exit 2 with STDERR in its error output and leave
# BUILD_ROOT unmade (nothing was built).
file(REMOVE_RECURSE ${BUILD_ROOT})
set(PROGRAM ${CMAKE_COMMAND})
set(ARGS "-E|env|JOBS=${JOBS}|VORN_BUILD_ROOT=${BUILD_ROOT}|bash|${SCRIPT}|${ARGS}")
set(EXIT 2)
include(${CMAKE_CURRENT_LIST_DIR}/../whole_job/expect_exit.cmake)
if(EXISTS ${BUILD_ROOT})
  message(FATAL_ERROR "the refused run made ${BUILD_ROOT}")
endif()
