# sdl_kind(VERSION OUT): which SDL 1.2 implementation reports VERSION, classic
# or compat. Classic SDL ended at 1.2.15; sdl12-compat (SDL 2 underneath)
# numbers its releases from 1.2.50 up to tell itself apart. The programs keep
# the same rule (cabinet/display/sdl_implementation.cpp).
function(sdl_kind version out)
  if(NOT version MATCHES "^1\\.2\\.([0-9]+)$")
    message(FATAL_ERROR "An SDL 1.2 library reports version ${version}, which is not SDL 1.2")
  endif()
  if(CMAKE_MATCH_1 GREATER_EQUAL 50)
    set(${out} compat PARENT_SCOPE)
  else()
    set(${out} classic PARENT_SCOPE)
  endif()
endfunction()
