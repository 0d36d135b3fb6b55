# cross_architecture(ARCH PREFIX): the row of cmake/cross-architectures for the
# Debian architecture ARCH, as PREFIX_CLANG_TARGET, PREFIX_QEMU and
# PREFIX_ELF_MACHINE, and dpkg-architecture's PREFIX_TRIPLET (the multiarch
# one) and PREFIX_CPU.
function(cross_architecture arch prefix)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cross-architectures)
  file(STRINGS ${table} rows REGEX "^${arch} ")
  if(NOT rows MATCHES "^${arch} +([^ ]+) +([^ ]+) +(.+)$")
    message(FATAL_ERROR "${table} has no row for the architecture '${arch}'")
  endif()
  set(${prefix}_CLANG_TARGET ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_QEMU ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_ELF_MACHINE ${CMAKE_MATCH_3} PARENT_SCOPE)
  foreach(field TRIPLET:DEB_HOST_MULTIARCH CPU:DEB_HOST_GNU_CPU)
    string(REPLACE ":" ";" field ${field})
    list(GET field 0 name)
    list(GET field 1 variable)
    execute_process(COMMAND dpkg-architecture -a ${arch} -q${variable}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT value)
      message(FATAL_ERROR "dpkg-architecture does not know ${variable} of ${arch} (Debian package dpkg-dev)")
    endif()
    set(${prefix}_${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()
