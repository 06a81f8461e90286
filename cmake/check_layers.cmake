# Who may include whom. Run by the build (target check_layers) before any of
# our libraries compile, so a forbidden include fails the build.
#
#   format/    nothing of ours
#   decoders/  format/ and the far-pointer types
#   platform/  nothing but itself: it serves, it calls nothing back; its
#              build tools (mzexe, dualexe), host programs that write the
#              stub's image, also format/ for the configuration block
#   encoders/  format/ and the decoders' shared tables
#   console/   format/, platform/
#   archive/   format/, platform/, console/
#   extract/   format/, platform/, console/, archive/, decoders/
#   startup/   every subsystem of the stub; nothing reaches into it but tool/
#   tool/      anything
#
# The stub's subsystems (format, decoders, console, archive, extract,
# startup) build freestanding for DOS: of the host they include only
# <cstdint>, <cstddef> and <cstring>. The host's own entry point
# (startup/host_main.cxx) is the one exception.
set(allowed_format "format/")
set(allowed_decoders "format/;decoders/;platform/far.h")
set(allowed_platform "platform/")
set(platform_build_tools "platform/dos16/mzexe.cpp;platform/win32/dualexe.cpp")
set(allowed_encoders "format/;encoders/;decoders/")
set(allowed_console "format/;platform/;console/")
set(allowed_archive "format/;platform/;console/;archive/")
set(allowed_extract "format/;platform/;console/;archive/;decoders/;extract/")
set(allowed_startup "format/;platform/;console/;archive/;decoders/;extract/;startup/")
set(allowed_tool "format/;platform/;console/;archive/;decoders/;extract/;startup/;encoders/;tool/")
set(freestanding format decoders console archive extract startup)

set(bad "")
foreach(layer format decoders platform encoders console archive extract startup tool)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp
       ${SOURCE_DIR}/src/${layer}/*.cxx)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH rel ${SOURCE_DIR}/src ${f})
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target ${CMAKE_MATCH_1})
        set(ok FALSE)
        set(allowed ${allowed_${layer}})
        list(FIND platform_build_tools ${rel} is_build_tool)
        if(is_build_tool GREATER -1)
          list(APPEND allowed "format/")
        endif()
        foreach(prefix ${allowed})
          string(FIND "${target}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          list(APPEND bad "${rel}: ${layer}/ may not include \"${target}\"")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(target ${CMAKE_MATCH_1})
        list(FIND freestanding ${layer} is_freestanding)
        if(is_freestanding GREATER -1 AND NOT rel STREQUAL "startup/host_main.cxx"
           AND NOT target MATCHES "^(cstdint|cstddef|cstring)$")
          list(APPEND bad "${rel}: the stub's subsystems build freestanding, <${target}> is the host's")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "forbidden includes:\n  ${text}")
endif()
