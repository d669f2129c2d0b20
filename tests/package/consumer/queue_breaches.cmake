# cmake -DBUILD_DIR=DIR -DTARGET=NAME -DRULES=N -DTYPO=TEXT
#       -DRULE_0=REGEX ... -DRULE_<N-1>=REGEX -P queue_breaches.cmake
#
# Builds TARGET in BUILD_DIR, which must fail, the compiler's notes naming every
# RULE_i, each the rule of a call that breaks it alone and no other call's, and
# no name the compiler guessed at (TYPO, its note for one).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiled: no call that breaks a rule was rejected")
endif()
if(out MATCHES "${TYPO}")
  message(FATAL_ERROR "the compiler guessed at a name, so a case did not break what it names:\n${out}")
endif()
math(EXPR last "${RULES} - 1")
foreach(i RANGE ${last})
  if(NOT out MATCHES "${RULE_${i}}")
    message(FATAL_ERROR "no note names the rule '${RULE_${i}}':\n${out}")
  endif()
endforeach()
message("${TARGET}: rejected, each of its ${RULES} rules named")
