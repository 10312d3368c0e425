# Runs treelabel on a copy of examples/tree.02.in in the directory DIR and
# compares its answers with examples/tree.02.out, line by line.
#
#   cmake -DPROGRAM=path/to/treelabel -DEXAMPLES=path/to/examples -DDIR=dir
#         [-DEMULATOR="command args"] -P example.cmake

file(MAKE_DIRECTORY ${DIR})
file(COPY ${EXAMPLES}/tree.02.in DESTINATION ${DIR})
message("running treelabel on a copy of examples/tree.02.in in ${DIR}")
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "treelabel ended with status ${status}")
endif()
message("answers in ${DIR}/tree.02.out")

file(READ ${DIR}/tree.02.out found)
file(READ ${EXAMPLES}/tree.02.out expected)
if(found STREQUAL expected)
  message("answers match examples/tree.02.out")
  return()
endif()

# Splits off the first line of the variable named TEXT into LINE; LINE is
# "the end of the file" once TEXT is empty.
macro(next_line text line)
  string(FIND "${${text}}" "\n" at)
  if("${${text}}" STREQUAL "")
    set(${line} "the end of the file")
  elseif(at EQUAL -1)
    set(${line} "\"${${text}}\" (no line feed)")
    set(${text} "")
  else()
    string(SUBSTRING "${${text}}" 0 ${at} ${line})
    set(${line} "\"${${line}}\"")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${${text}}" ${at} -1 ${text})
  endif()
endmacro()

set(number 0)
while(1)
  math(EXPR number "${number} + 1")
  next_line(found got)
  next_line(expected want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "answers differ from examples/tree.02.out at line ${number}:\n"
      "  expected ${want}\n  found    ${got}")
  endif()
endwhile()
