# The stub's subsystems build freestanding: they may include one another and
# only <cstdint>, <cstddef> and <cstring> of the host.
file(GLOB_RECURSE files
  ${SOURCE_DIR}/src/startup/*.[ch]* ${SOURCE_DIR}/src/archive/*.[ch]*
  ${SOURCE_DIR}/src/extract/*.[ch]* ${SOURCE_DIR}/src/console/*.[ch]*
  ${SOURCE_DIR}/src/decoders/*.[ch]*)
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${lines})
    if(NOT line MATCHES "<(cstdint|cstddef|cstring)>")
      list(APPEND bad "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "host headers in the stub's subsystems:\n${text}")
endif()
