# Runs PROGRAM with the arguments ARGS (separated by '|') and checks its exit
# code against EXIT, what it wrote to stderr against the regular expression
# STDERR and, when STDOUT is given, what it wrote to stdout against that.
string(REPLACE "|" ";" _args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${_args} RESULT_VARIABLE _code OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _code STREQUAL "${EXIT}")
  message(FATAL_ERROR "exit code ${_code}, expected ${EXIT}; stderr: ${_err}")
endif()
if(NOT _err MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}': ${_err}")
endif()
if(DEFINED STDOUT AND NOT _out MATCHES "${STDOUT}")
  message(FATAL_ERROR "stdout does not match '${STDOUT}': ${_out}")
endif()
