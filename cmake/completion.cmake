# Writes one shell's completion script from the built program's own options:
#   cmake -DPROGRAM=... -DSHELL_NAME=bash|zsh -DOUTPUT=... -P completion.cmake
execute_process(COMMAND ${PROGRAM} --completion ${SHELL_NAME} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --completion ${SHELL_NAME} failed: ${status}")
endif()
