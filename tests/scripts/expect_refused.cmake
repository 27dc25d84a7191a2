# Runs SCRIPT with ARGS (separated by '|'), JOBS and the build root
# BUILD_ROOT; the run must exit 2 with STDERR in its error output and leave
# BUILD_ROOT unmade (nothing was built).
string(REPLACE "|" ";" _args "${ARGS}")
file(REMOVE_RECURSE ${BUILD_ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env JOBS=${JOBS} VORN_BUILD_ROOT=${BUILD_ROOT} bash ${SCRIPT} ${_args}
  RESULT_VARIABLE _code OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _code STREQUAL "2")
  message(FATAL_ERROR "exit code ${_code}, expected 2; stdout: ${_out} stderr: ${_err}")
endif()
if(NOT _err MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}': ${_err}")
endif()
if(EXISTS ${BUILD_ROOT})
  message(FATAL_ERROR "the refused run made ${BUILD_ROOT}")
endif()
