# Lint check for a manual page (man/zelga.1, man/pexhost.1):
#
#   cmake -DMAN=<file> -P tests/man_lint.cmake
#
# Fails if groff, with every warning on, says anything about the page; if
# mandoc -Tlint says anything (when mandoc is installed); if the page as
# groff or mandoc renders it shows a dashed word the source has as no
# option; or if the page cannot be rendered (man -l when man-db is
# installed, else groff -Tutf8).  groff is required (Debian: groff-base);
# mandoc and man are optional.
cmake_minimum_required(VERSION 3.25)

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

# Prose taken for flags: a word after an Fl macro's option is made a flag
# too (".Fl \-until the whole day" shows "--until -the -whole -day"),
# which neither groff nor mandoc warns of.  Every dashed word a renderer
# shows must be an option the source writes: \-name or \-\-name, or the
# first word after Fl.  Words of a dash and capitals are placeholders
# (".Cm - Ns Ar N Ns Cm d" shows "-Nd") and are not asked after.
file(READ "${MAN}" source)
set(options "")
string(REGEX MATCHALL "\\\\-(\\\\-)?[A-Za-z][A-Za-z0-9]*(\\\\-[A-Za-z0-9]+)*" written "${source}")
foreach(word IN LISTS written)
  string(REPLACE "\\-" "-" word "${word}")
  string(REGEX MATCH "[A-Za-z].*" word "${word}")
  list(APPEND options "${word}")
endforeach()
string(REGEX MATCHALL "(^|[ \n.])Fl [A-Za-z][A-Za-z0-9]*" flagged "${source}")
foreach(word IN LISTS flagged)
  string(REGEX REPLACE ".*Fl " "" word "${word}")
  list(APPEND options "${word}")
endforeach()

function(no_stray_dashes how text)
  # A [ in a list's item would hide the semicolons after it.
  string(REPLACE "[" " " text "${text}")
  string(REGEX MATCHALL "(^|[ \n(|]|‘)--?[A-Za-z][A-Za-z0-9]*(-[A-Za-z0-9]+)*" shown "\n${text}")
  set(stray "")
  foreach(word IN LISTS shown)
    string(REGEX MATCH "[A-Za-z].*" name "${word}")
    string(LENGTH "${name}" length)
    if(NOT length EQUAL 1 AND NOT name MATCHES "^[a-z]")
      continue()
    endif()
    if(NOT name IN_LIST options)
      string(REGEX MATCH "-.*" word "${word}")
      list(APPEND stray "${word}")
    endif()
  endforeach()
  if(stray)
    list(REMOVE_DUPLICATES stray)
    list(JOIN stray " " stray)
    message(FATAL_ERROR "${how} on ${MAN} shows as options what the page has as none "
      "(prose after an Fl macro? end it with No): ${stray}")
  endif()
endfunction()

execute_process(COMMAND ${GROFF} -Tutf8 -P-cbou -mandoc "${MAN}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "groff -Tutf8 -mandoc on ${MAN} (status ${rc}):\n${err}")
endif()
no_stray_dashes("groff -Tutf8 -mandoc" "${out}")
# mandoc overstrikes its bold and underlined letters: col -b takes them off.
find_program(COL col)
if(MANDOC AND COL)
  execute_process(COMMAND ${MANDOC} -Tutf8 "${MAN}" COMMAND ${COL} -bx
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "mandoc -Tutf8 on ${MAN} (status ${rc}):\n${err}")
  endif()
  no_stray_dashes("mandoc -Tutf8" "${out}")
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
