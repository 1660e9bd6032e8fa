# Lint check for a manual page (man/zelga.1, man/pexhost.1):
#
#   cmake -DMAN=<file> -P tests/man_lint.cmake
#
# Fails if groff, with every warning on, says anything about the page; if
# mandoc -Tlint says anything (when mandoc is installed); or if the page
# cannot be rendered (man -l when man-db is installed, else groff -Tutf8).
# groff is required (Debian: groff-base); mandoc and man are optional.

if(NOT DEFINED MAN OR MAN STREQUAL "")
  message(FATAL_ERROR "usage: cmake -DMAN=<file> -P man_lint.cmake")
endif()
get_filename_component(MAN "${MAN}" ABSOLUTE)
if(NOT EXISTS "${MAN}" OR IS_DIRECTORY "${MAN}")
  message(FATAL_ERROR "${MAN}: no such file")
endif()

# The same output whatever the caller's environment.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)
set(ENV{MANPAGER} cat)
set(ENV{PAGER} cat)
set(ENV{MAN_DISABLE_SECCOMP} 1)   # man-db's sandbox fails in some containers

find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install the groff-base package")
endif()

# Runs a command; fails unless it exits 0 and prints nothing.
function(silent what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0" OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what} on ${MAN} (status ${rc}):\n${out}${err}")
  endif()
endfunction()

# -mandoc reads both mdoc and man pages.
silent("groff -ww -z -mandoc" ${GROFF} -ww -z -mandoc "${MAN}")

find_program(MANDOC mandoc)
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tlint "${MAN}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # A page of this project referring to another one beside it that is not
  # installed yet is no fault of the page.
  get_filename_component(dir "${MAN}" DIRECTORY)
  set(said "")
  set(pardoned 0)
  string(REPLACE "\n" ";" lines "${out}${err}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "referenced manual not found: Xr ([^ ]+) ([^ ]+)( \\([0-9]+ times\\))?$")
      if(EXISTS "${dir}/${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
        math(EXPR pardoned "${pardoned} + 1")
        continue()
      endif()
    endif()
    string(APPEND said "${line}\n")
  endforeach()
  if(NOT said STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint on ${MAN}:\n${said}")
  endif()
  # A status other than 0 is a fault, unless all mandoc said was pardoned.
  if(NOT rc STREQUAL "0" AND pardoned EQUAL 0)
    message(FATAL_ERROR "mandoc -Tlint on ${MAN}: status ${rc}")
  endif()
else()
  message(STATUS "mandoc not installed: mandoc -Tlint skipped")
endif()

find_program(MANPROG man)
if(MANPROG)
  set(render ${MANPROG} -l "${MAN}")
  set(how "man -l")
else()
  set(render ${GROFF} -ww -Tutf8 -P-cbou -mandoc "${MAN}")
  set(how "groff -Tutf8 -mandoc")
endif()
execute_process(COMMAND ${render}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0" OR NOT err STREQUAL "")
  message(FATAL_ERROR "${how} on ${MAN} (status ${rc}):\n${err}")
endif()
if(NOT out MATCHES "\nNAME\n")
  message(FATAL_ERROR "${how} on ${MAN} rendered no NAME section:\n${out}")
endif()
