# Compiles the C example of the integration guide's "A player of your own"
# section against the headers, so the guide cannot drift from them.
# Variables: SRC, WORK, CC.
include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

file(READ ${SRC}/docs/integration.md guide)
string(FIND "${guide}" ". A player of your own" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the guide has no section \"A player of your own\"")
endif()
string(SUBSTRING "${guide}" ${at} -1 section)
string(REGEX MATCH "```c\n(.*)\n```" block "${section}")
string(REGEX REPLACE "\n```.*" "" code "${CMAKE_MATCH_1}")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/player.c "${code}\n")
# The example's functions are for a player to call: unused here.
run(${CC} -std=c11 -Wall -Wextra -Werror -Wno-unused-function -fsyntax-only -I${SRC}/include
    ${WORK}/player.c)
