# speed leaves nothing in its temporary folder however it fails: a
# SPEED_AGAINST that names no program, one that fails once timed, and SIGTERM
# in the middle of a run.
#
#   cmake -DSPEED=... -DFAILING=... -DTIMEOUT=... -DDIR=... -P cleanup.cmake
#
# DIR is emptied first and given to speed as TMPDIR; FAILING is a program
# that exits with status 1, TIMEOUT coreutils' timeout (empty: that part is
# left out, and says so).
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(check what want_rc want_err)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc STREQUAL want_rc OR NOT err MATCHES "${want_err}")
    message(FATAL_ERROR "${what}: status ${rc} (want ${want_rc}), stderr: ${err}")
  endif()
  file(GLOB left "${DIR}/*")
  if(left)
    message(FATAL_ERROR "${what}: speed left ${left}")
  endif()
  message(STATUS "${what}: status ${rc}, nothing left")
endfunction()

check("SPEED_AGAINST naming no file" 1 "speed: .*SPEED_AGAINST.*${DIR}/missing"
  ${CMAKE_COMMAND} -E env TMPDIR=${DIR} SPEED_AGAINST=${DIR}/missing ${SPEED} 5 5 random 0 5 0)
check("SPEED_AGAINST failing" 1 "speed: ${FAILING} failed in ${DIR}/treelabel-speed-"
  ${CMAKE_COMMAND} -E env TMPDIR=${DIR} SPEED_AGAINST=${FAILING} ${SPEED} 5 5 random 0 5 0)
check("speed tables, SPEED_AGAINST failing" 1 "speed: ${FAILING} failed in ${DIR}/treelabel-speed-"
  ${CMAKE_COMMAND} -E env TMPDIR=${DIR} SPEED_AGAINST=${FAILING} ${SPEED} tables)
check("TMPDIR naming a file" 1 "speed: .*Not a directory"
  ${CMAKE_COMMAND} -E env TMPDIR=${SPEED} ${SPEED} 5 5 random 0 5 0)
if(TIMEOUT)
  # Two seconds in, speed is timing the programs at 11 vertices, its data
  # sets written; timeout's own status says the signal was sent.
  check("SIGTERM" 124 ""
    ${CMAKE_COMMAND} -E env TMPDIR=${DIR} ${TIMEOUT} -s TERM 2 ${SPEED} 11 12 random 0 11 0)
else()
  message(STATUS "SIGTERM: left out, as there is no timeout program here")
endif()
file(REMOVE_RECURSE "${DIR}")
