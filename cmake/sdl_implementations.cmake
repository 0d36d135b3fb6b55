# Which SDL 1.2 implementations this machine really has, found at configure
# time so that the end-to-end tests and the benchmark run once on each of them.
#
# An implementation is known by the version its library reports (sdl_kind.cmake),
# not by the package or folder it came from. Debian
# installs one libSDL-1.2.so.0 where the dynamic loader finds it and, on
# releases that ship both, the other in a private folder of its own under
# /usr/lib/<triplet>/, picked with LD_LIBRARY_PATH.

include(${CMAKE_CURRENT_LIST_DIR}/sdl_kind.cmake)

# sdl_version_tool(NAME FLAGS...): builds cmake/sdl_version.cpp with FLAGS into
# the build folder; sets NAME to its path.
function(sdl_version_tool name)
  set(tool ${CMAKE_BINARY_DIR}/${name})
  try_compile(built ${CMAKE_BINARY_DIR}/${name}.try ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sdl_version.cpp
    COMPILE_DEFINITIONS ${ARGN}
    LINK_OPTIONS ${ARGN}
    LINK_LIBRARIES ${CMAKE_DL_LIBS}
    OUTPUT_VARIABLE log
    COPY_FILE ${tool})
  if(NOT built)
    message(FATAL_ERROR "Could not build ${name} from cmake/sdl_version.cpp:\n${log}")
  endif()
  set(${name} ${tool} PARENT_SCOPE)
endfunction()

# sdl_identify(TOOL LIBRARY KIND_OUT FILE_OUT): the kind of LIBRARY ("" for the
# loader's own choice) and the file it was loaded from.
function(sdl_identify tool library kind_out file_out)
  execute_process(COMMAND ${tool} ${library}
    RESULT_VARIABLE failed OUTPUT_VARIABLE line ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(${kind_out} "" PARENT_SCOPE)
    message(STATUS "SDL 1.2 not identified (${library}): ${error}")
    return()
  endif()
  string(REGEX MATCH "^([^ ]+) (.+)$" _ "${line}")
  set(file ${CMAKE_MATCH_2})
  sdl_kind(${CMAKE_MATCH_1} kind)
  message(STATUS "SDL 1.2 ${CMAKE_MATCH_1} (${kind}): ${file}")
  set(${kind_out} ${kind} PARENT_SCOPE)
  set(${file_out} ${file} PARENT_SCOPE)
endfunction()

# The native implementations: SDL_IMPLEMENTATIONS lists their kinds, the
# default one first, and SDL_LIB_DIR_<kind> says where each is loaded from:
# "default" (the loader's own search) or the folder for LD_LIBRARY_PATH. A
# kind found twice is tested once, from where it is found first.
sdl_version_tool(sdl_version)
set(SDL_IMPLEMENTATIONS "")
sdl_identify(${sdl_version} "" kind file)
if(kind)
  list(APPEND SDL_IMPLEMENTATIONS ${kind})
  set(SDL_LIB_DIR_${kind} default)
endif()
file(GLOB private_sdls /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/*/libSDL-1.2.so.0)
foreach(library ${private_sdls})
  sdl_identify(${sdl_version} ${library} kind file)
  if(kind AND NOT kind IN_LIST SDL_IMPLEMENTATIONS)
    list(APPEND SDL_IMPLEMENTATIONS ${kind})
    get_filename_component(SDL_LIB_DIR_${kind} ${library} DIRECTORY)
  endif()
endforeach()
if(NOT SDL_IMPLEMENTATIONS)
  message(FATAL_ERROR "No SDL 1.2 library could be loaded (make installs Debian's)")
endif()

# The same for scripts, one "KIND WHERE" line each, in that order.
set(lines "")
foreach(kind ${SDL_IMPLEMENTATIONS})
  string(APPEND lines "${kind} ${SDL_LIB_DIR_${kind}}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/sdl-implementations "${lines}")
