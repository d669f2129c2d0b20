# cmake -DPROGRAM=FILE [-DEMULATOR=COMMAND] -DARGUMENT=TEXT -DMESSAGE=TEXT -P expect_abort.cmake
#
# Runs PROGRAM ARGUMENT (through EMULATOR for another architecture), which must
# end abnormally, having written MESSAGE to standard error.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENT} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} ended normally:\n${out}${err}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} ended (${status}) without '${MESSAGE}' "
    "on standard error:\n${err}")
endif()
message("${PROGRAM} ${ARGUMENT}: ended (${status}) with its message")
