# What installing Zelga puts where (cmake --install, and the Debian package
# of cmake/package.cmake, which CPack makes from these rules), relative to
# the prefix:
#
#   bin/zelga, bin/pexhost              the programs
#   lib/zelga/zelgapex.pex              the plug-in
#   etc/zelga/zelga.ini, zelgapex.ini   the system texts of zelga and of the
#                                       plug-in (/etc/zelga for a prefix /usr)
#   share/man/man1/*.1.gz               the manual pages
#   share/doc/zelga/                    README.md, copyright, changelog.gz
#                                       and the samples (the README's
#                                       picture among them)
#
# mkhistory, mkbinkdlog and the test programs are not installed.
include(GNUInstallDirs)

# The modes are set, not left to the umask of whoever installs: under
# umask 000 the directories the install makes would be anyone's to write
# to (anyone could put a plug-in of theirs in lib/zelga), under 077 no one
# else's to enter.  Directories and programs 0755, data files 0644.  The
# default below keeps a new directory from being made any more open than
# 0755; the last rule makes the new ones 0755 (see the first rule).
set(zelga_program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(zelga_data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${zelga_program_mode})

# The system texts go where the programs look for them from their own
# directory (unix/install_dirs.cpp): PREFIX/etc/zelga, except that a prefix
# named usr has its sibling etc, so that /usr gives /etc/zelga, and so does
# the package, which CPack installs with the prefix /usr into a staging
# root.  Only the prefix of the install itself tells which, hence a choice
# made when installing rather than a DESTINATION.
#
# Before anything is installed, the directories the install writes to and
# those of their parents that are not there yet are listed: only those get
# their mode at the end.  A directory that was there keeps its own
# (/usr/local/share may well be the group staff's to write to).  The list
# holds the destinations of the rules below: one added there goes here
# too (the install test, under umask 077, finds one left out).
install(CODE "set(zelga_samples \"${CMAKE_CURRENT_SOURCE_DIR}/samples\")
  set(zelga_data_mode ${zelga_data_mode})
  set(zelga_program_mode ${zelga_program_mode})
  set(zelga_destinations \"${CMAKE_INSTALL_BINDIR};lib/zelga;${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DOCDIR}/samples\")")
install(CODE [[
  get_filename_component(zelga_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  get_filename_component(zelga_root "${zelga_prefix}" NAME)
  if(zelga_root STREQUAL "usr")
    get_filename_component(zelga_root "${zelga_prefix}" DIRECTORY)
  else()
    set(zelga_root "${zelga_prefix}")
  endif()
  string(REGEX REPLACE "/$" "" zelga_root "${zelga_root}")
  set(zelga_new_dirs)
  foreach(dir IN LISTS zelga_destinations ITEMS "${zelga_root}/etc/zelga")
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${zelga_prefix}/${dir}")
    endif()
    set(dir "$ENV{DESTDIR}${dir}")
    while(dir AND NOT EXISTS "${dir}")
      list(APPEND zelga_new_dirs "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endforeach()
]])

install(TARGETS zelga pexhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PERMISSIONS ${zelga_program_mode})
# The plug-in goes under lib/zelga whatever CMAKE_INSTALL_LIBDIR says:
# pexhost looks for its plug-ins in ../lib/zelga from its own directory.
# Executable as it is in the build: run on its own it names its kit.
install(TARGETS zelgapex LIBRARY DESTINATION lib/zelga PERMISSIONS ${zelga_program_mode})

# The system texts, in the root the first rule found.  file(INSTALL) adds
# DESTDIR and lists the files in install_manifest.txt as install() would.
install(CODE [[
  file(INSTALL DESTINATION "${zelga_root}/etc/zelga" TYPE FILE
    PERMISSIONS ${zelga_data_mode} FILES "${zelga_samples}/es.ini" RENAME zelga.ini)
  file(INSTALL DESTINATION "${zelga_root}/etc/zelga" TYPE FILE
    PERMISSIONS ${zelga_data_mode} FILES "${zelga_samples}/en.ini" RENAME zelgapex.ini)
]])

# Debian wants manual pages and changelogs compressed, with gzip -9n: -n
# keeps the file's name and time out of the header, so that two builds of
# the same sources give the same bytes.  Made in the build, once.
find_program(ZELGA_GZIP gzip REQUIRED)
set(ZELGA_GZIPPED_DIR ${CMAKE_BINARY_DIR}/gzipped)
set(zelga_gzipped)
foreach(pair "man/zelga.1;zelga.1" "man/pexhost.1;pexhost.1" "cmake/deb/changelog;changelog")
  list(GET pair 0 from)
  list(GET pair 1 name)
  set(out ${ZELGA_GZIPPED_DIR}/${name})
  # gzip gives its output the input's time: touched, so that the build
  # sees it newer than its source.
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELGA_GZIPPED_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${from} ${out}
    COMMAND ${ZELGA_GZIP} -9nf ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${from}
    COMMENT "Compressing ${from}"
    VERBATIM)
  list(APPEND zelga_gzipped ${out}.gz)
endforeach()
add_custom_target(zelga_gzipped ALL DEPENDS ${zelga_gzipped})

install(FILES ${ZELGA_GZIPPED_DIR}/zelga.1.gz ${ZELGA_GZIPPED_DIR}/pexhost.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${zelga_data_mode})
install(FILES README.md cmake/deb/copyright ${ZELGA_GZIPPED_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${zelga_data_mode})
# stats.png is the picture the README shows of the --stats page.
install(FILES samples/HISTORY.DAT samples/es.ini samples/en.ini samples/door32.sys
  samples/stats.png samples/binkd.log DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples PERMISSIONS ${zelga_data_mode})

# Last: the directories the install made, 0755 whatever the umask.
install(CODE [[
  foreach(dir IN LISTS zelga_new_dirs)
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${zelga_program_mode})
    endif()
  endforeach()
]])

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
