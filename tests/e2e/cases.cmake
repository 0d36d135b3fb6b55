# The end-to-end cases as CTest registers them, for the native build's tests
# and the arm64 build's alike.

# The cases of shared_cases.sh, which every program's script passes.
set(E2E_SHARED_CASES
  shows_screen
  exit_key.Escape exit_key.0 exit_key.shift+Escape exit_key.ctrl+0 exit_key.alt+0
  exit_key.ctrl+alt+Escape exit_key.super+0
  ignored_input ignored_sigint
  signal.HUP signal.INT signal.QUIT signal.TERM
  crash_signal.SEGV crash_signal.BUS crash_signal.FPE
  closed_fd.0 closed_fd.1 closed_fd.2 reader_gone
  font_failure.missing font_failure.corrupt font_failure.blank
  font_not_a_file.fifo font_not_a_file.device font_not_a_file.directory
  frozen_server second_instance interrupted_clear perturbed_memory
  display_lost.server display_lost.client
  display_lost_at_start.connected display_lost_at_start.window
  display_lost_at_start.10 display_lost_at_start.30
  stray_alarm.clearing stray_alarm.shown full_stdout
  no_display sdl_cannot_start)

# script_tests(SCRIPT PREFIX LABEL ENVIRONMENT CASE...): each CASE of the case
# script SCRIPT as the test PREFIX.CASE, with LABEL and ENVIRONMENT. A case is
# the name of the script's case, or NAME.ARG... for one with arguments
# (exit_key.ctrl+0 runs `SCRIPT exit_key ctrl+0`).
function(script_tests script prefix label environment)
  foreach(case ${ARGN})
    string(FIND ${case} "." dot)
    if(dot EQUAL -1)
      set(args ${case})
    else()
      string(SUBSTRING ${case} 0 ${dot} name)
      math(EXPR dot "${dot} + 1")
      string(SUBSTRING ${case} ${dot} -1 rest)
      string(REPLACE "." ";" rest ${rest})
      set(args ${name} ${rest})
    endif()
    add_test(NAME ${prefix}.${case} COMMAND bash ${script} ${args})
    set_tests_properties(${prefix}.${case} PROPERTIES LABELS ${label} TIMEOUT 120 ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# e2e_script_tests(PREFIX SCRIPT ENVIRONMENT CASE...): each CASE of
# tests/e2e/SCRIPT.sh as the test PREFIX.SCRIPT.CASE, labelled e2e.
function(e2e_script_tests prefix script environment)
  script_tests(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}.sh ${prefix}.${script} e2e "${environment}" ${ARGN})
endfunction()
