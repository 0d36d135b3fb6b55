# The test cases as the case scripts list them, for the native build's tests
# and the arm64 build's alike. A script lists each case beside its function,
# in a row
#   # @case GROUP NAME [ARG...]
# which stands for the case NAME, or with ARGs the cases NAME.ARG, each run as
# `SCRIPT NAME ARG`; GROUP says which programs or builds run it.

# script_cases(SCRIPT OUT [GROUP...]): the cases that SCRIPT lists in GROUPs
# (all of them when none is named). Every case function the script defines
# (case_NAME or check_NAME) must have a row, so that none goes unregistered;
# CMake configures again when the script changes.
function(script_cases script out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(STRINGS ${script} rows REGEX "^# @case ")
  file(STRINGS ${script} functions REGEX "^(case|check)_[a-z0-9_]+\\(\\)")
  set(cases "")
  set(listed "")
  foreach(row ${rows})
    string(REGEX REPLACE "^# @case +" "" row "${row}")
    separate_arguments(words UNIX_COMMAND "${row}")
    list(POP_FRONT words group name)
    list(APPEND listed ${name})
    if(ARGN AND NOT group IN_LIST ARGN)
      continue()
    endif()
    if(words)
      foreach(arg ${words})
        list(APPEND cases ${name}.${arg})
      endforeach()
    else()
      list(APPEND cases ${name})
    endif()
  endforeach()
  foreach(function ${functions})
    string(REGEX REPLACE "^(case|check)_([a-z0-9_]+)\\(\\).*" "\\2" name "${function}")
    if(NOT name IN_LIST listed)
      message(FATAL_ERROR "${script} defines the case ${name} but lists it in no '# @case' row")
    endif()
  endforeach()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# script_tests(SCRIPT PREFIX LABEL ENVIRONMENT CASE...): each CASE of the case
# script SCRIPT as the test PREFIX.CASE, with LABEL and ENVIRONMENT; the case
# NAME.ARG runs `SCRIPT NAME ARG`.
function(script_tests script prefix label environment)
  foreach(case ${ARGN})
    string(REPLACE "." ";" args ${case})
    add_test(NAME ${prefix}.${case} COMMAND bash ${script} ${args})
    set_tests_properties(${prefix}.${case} PROPERTIES LABELS ${label} TIMEOUT 120 ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# e2e_script_tests(PREFIX SCRIPT ENVIRONMENT CASE...): each CASE of
# tests/e2e/SCRIPT.sh as the test PREFIX.SCRIPT.CASE, labelled e2e.
function(e2e_script_tests prefix script environment)
  script_tests(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}.sh ${prefix}.${script} e2e "${environment}" ${ARGN})
endfunction()

# The cases every program's script runs alike (shared_cases.sh): SHARED_CASES
# all of them, BASIC_CASES those that need nothing but the programs and their
# font (the arm64 build's).
script_cases(${CMAKE_CURRENT_LIST_DIR}/shared_cases.sh SHARED_CASES)
script_cases(${CMAKE_CURRENT_LIST_DIR}/shared_cases.sh BASIC_CASES basic)
