# The facts that the programs' headers give and the tests check: the console
# lines (cabinet/console_lines.h), the exit keys (cabinet/exit_keys.h), the
# exit statuses (cabinet/exit_statuses.h) and the screen
# (cabinet/screen_layout.h), written as NAME=VALUE lines on stdout for
# the shell and Python tests, so that none of them spells a fact again:
#   cmake -P cmake/cabinet_facts.cmake
# Included into a build instead, it sets PINVOLTA_FACT_NAME to each VALUE,
# for the files the build fills in (the session, the units).
# NAME is the constant's, kExitKeyLine giving EXIT_KEY_LINE. VALUE is a
# string's text, without the newline a line written from a handler ends with;
# a number; a brace list's items separated by spaces (an SDL_Rect: x y w h);
# or, for an SDL_Color, NAME_RGB=r,g,b. A constexpr line in another form, or a
# string with another escape, stops the read: the tests would miss it.

set(headers console_lines.h exit_keys.h exit_statuses.h screen_layout.h)
set(facts "")
foreach(header ${headers})
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../cabinet/${header} lines REGEX "^constexpr " ENCODING UTF-8)
  foreach(line ${lines})
    if(NOT line MATCHES "^constexpr ([A-Za-z_ *]+) k([A-Za-z0-9]+)(\\[\\])? = (.+);$")
      message(FATAL_ERROR "cabinet/${header}: a constant not in a form the tests read: ${line}")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_4}")
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${CMAKE_MATCH_2}")
    string(TOUPPER "${name}" name)
    if(value MATCHES "^\"(.*)\"$")
      string(REGEX REPLACE "\\\\n$" "" value "${CMAKE_MATCH_1}")
      if(value MATCHES "[\\\\\"]")
        message(FATAL_ERROR "cabinet/${header}: ${name}'s text has an escape the tests do not read")
      endif()
    elseif(value MATCHES "^{(.*)}$")
      string(REGEX REPLACE " *, *" " " value "${CMAKE_MATCH_1}")
      if(type STREQUAL "SDL_Color")
        # Red, green and blue; SDL 1.2's fourth member is unused.
        string(REGEX REPLACE "^([0-9]+) ([0-9]+) ([0-9]+) [0-9]+$" "\\1,\\2,\\3" value "${value}")
        string(APPEND name _RGB)
      endif()
    elseif(NOT value MATCHES "^[0-9]+$")
      message(FATAL_ERROR "cabinet/${header}: ${name}'s value is not in a form the tests read: ${value}")
    endif()
    string(APPEND facts "${name}=${value}\n")
    set(PINVOLTA_FACT_${name} "${value}")
  endforeach()
endforeach()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${facts}")
endif()
