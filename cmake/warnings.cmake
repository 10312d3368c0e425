# Checks that the project's warnings reach each of its own sources and none
# of GoogleTest's, built from its sources in the same build, by the compile
# commands CMake wrote for that build (CMAKE_EXPORT_COMPILE_COMMANDS=ON):
#
#   cmake -DCOMMANDS=build/compile_commands.json -DSOURCE=$PWD -DWERROR=ON -P cmake/warnings.cmake
#
# A source under SOURCE is the project's: it must have -Wall, -Wextra and
# -Wpedantic, and -Werror where WERROR is on.  Every other source is
# GoogleTest's, whose own build gives it -Wall and -Wextra: it must have
# neither -Wpedantic nor -Werror.  There must be some of each, or the check
# would pass over nothing.

cmake_minimum_required(VERSION 3.20)
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
set(ours -Wall -Wextra -Wpedantic)
if(WERROR)
  list(APPEND ours -Werror)
endif()
set(own 0)
set(foreign 0)
set(faults "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  separate_arguments(words UNIX_COMMAND "${command}")
  cmake_path(IS_PREFIX SOURCE "${file}" NORMALIZE inside)
  if(inside)
    math(EXPR own "${own} + 1")
    foreach(flag IN LISTS ours)
      if(NOT flag IN_LIST words)
        string(APPEND faults "\n  ${file} lacks ${flag}")
      endif()
    endforeach()
  else()
    math(EXPR foreign "${foreign} + 1")
    foreach(flag -Wpedantic -Werror)
      if(flag IN_LIST words)
        string(APPEND faults "\n  ${file} has ${flag}")
      endif()
    endforeach()
  endif()
endforeach()
if(own EQUAL 0 OR foreign EQUAL 0)
  string(APPEND faults "\n  ${own} of the project's sources and ${foreign} of GoogleTest's: there must be some of each")
endif()
if(faults)
  message(FATAL_ERROR "the project's warnings do not reach exactly its own sources:${faults}")
endif()
message("the project's warnings reach its ${own} sources and none of GoogleTest's ${foreign}")
