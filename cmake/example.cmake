# Runs treelabel on a copy of examples/tree.02.in in the directory DIR and
# compares its answers with examples/tree.02.out byte for byte; with
# CRLF set, as for a Windows program, every line of the expected answers ends
# in CR LF.
#
#   cmake -DPROGRAM=path/to/treelabel -DEXAMPLES=path/to/examples -DDIR=dir
#         [-DEMULATOR="command args"] [-DCRLF=ON] -P example.cmake

file(MAKE_DIRECTORY ${DIR})
file(COPY ${EXAMPLES}/tree.02.in DESTINATION ${DIR})
message("running treelabel on a copy of examples/tree.02.in in ${DIR}")
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "treelabel ended with status ${status}")
endif()
message("answers in ${DIR}/tree.02.out")

# file(READ) as text drops every CR, so both files are read as hex digits,
# two to a byte.
file(READ ${DIR}/tree.02.out found HEX)
file(READ ${EXAMPLES}/tree.02.out expected HEX)
if(CRLF)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " expected "${expected}")
  string(REPLACE "0a " "0d0a" expected "${expected}")
  string(REPLACE " " "" expected "${expected}")
endif()
if(found STREQUAL expected)
  message("answers match examples/tree.02.out")
  return()
endif()

# The bytes of the line that starts at byte AT of the hex text HEX, as it
# would read in a message: a CR shown as \r, the line feed left out, and "(no
# line feed)" where the text ends without one.  "the end of the file" past it.
function(line_at hex at out)
  string(LENGTH "${hex}" size)
  math(EXPR pos "${at} * 2")
  if(pos GREATER_EQUAL size)
    set(${out} "the end of the file" PARENT_SCOPE)
    return()
  endif()
  set(text "")
  while(pos LESS size)
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR pos "${pos} + 2")
    if(byte STREQUAL "0a")
      set(${out} "\"${text}\"" PARENT_SCOPE)
      return()
    elseif(byte STREQUAL "0d")
      string(APPEND text "\\r")
    else()
      math(EXPR code "0x${byte}")
      string(ASCII ${code} ch)
      string(APPEND text "${ch}")
    endif()
  endwhile()
  set(${out} "\"${text}\" (no line feed)" PARENT_SCOPE)
endfunction()

# The first byte that differs, and the line that holds it.
string(LENGTH "${found}" found_size)
string(LENGTH "${expected}" expected_size)
set(pos 0)
set(start 0)
set(number 1)
while(pos LESS found_size AND pos LESS expected_size)
  string(SUBSTRING "${found}" ${pos} 2 a)
  string(SUBSTRING "${expected}" ${pos} 2 b)
  if(NOT a STREQUAL b)
    break()
  endif()
  math(EXPR pos "${pos} + 2")
  if(a STREQUAL "0a")
    math(EXPR start "${pos} / 2")
    math(EXPR number "${number} + 1")
  endif()
endwhile()
line_at("${found}" ${start} got)
line_at("${expected}" ${start} want)
message(FATAL_ERROR "answers differ from examples/tree.02.out at line ${number}:\n"
  "  expected ${want}\n  found    ${got}")
