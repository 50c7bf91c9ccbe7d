# Runs a command and checks its exit status.
#   cmake -DEXPECT=<status> -DCOMMAND_LINE=<program;arg;...> -P expect_exit.cmake
execute_process(COMMAND ${COMMAND_LINE} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc STREQUAL EXPECT)
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT}: ${COMMAND_LINE}")
endif()
