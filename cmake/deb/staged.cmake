# The staged files of the Debian package made ready for packing.  CPack
# runs this after installing into its staging directory and before writing
# the package (CPACK_PRE_BUILD_SCRIPTS of cmake/package.cmake), in the
# scope where its Debian generator then reads CPACK_DEBIAN_PACKAGE_DEPENDS.
#
#  - Every directory 0755: the install sets the modes of those it makes,
#    but CPack makes the staged usr itself, by the umask of whoever runs
#    cpack, and one made with umask 077 would give a package whose /usr
#    nobody else can enter (and a package unlike another build's).
#  - Depends from dpkg-shlibdeps (package dpkg-dev) on the ELF files.
#    CPack's own dpkg-shlibdeps run is off: it would add ldconfig calls for
#    the plug-in, a shared object under /usr/lib, though none of the
#    loader's path.

set(stage "${CPACK_TEMPORARY_DIRECTORY}")

file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${stage}/*")
foreach(path IN LISTS dirs)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

find_program(ZELGA_SHLIBDEPS dpkg-shlibdeps)
if(NOT ZELGA_SHLIBDEPS)
  message(FATAL_ERROR "no dpkg-shlibdeps, which computes the package's Depends: "
                      "install the package dpkg-dev (tools/deps does)")
endif()
# Sorted, so that the field does not depend on the directory's order.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${stage}/*")
list(SORT staged)
set(elf_files)
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${path}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "no ELF file staged in ${stage}")
endif()

# dpkg-shlibdeps wants a debian/control in its working directory, and a
# DEBIAN directory at the root of the files it reads, by which it knows
# the package's own directory: both made for it and removed after.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
file(MAKE_DIRECTORY "${stage}/DEBIAN")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${ZELGA_SHLIBDEPS} -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${stage}/DEBIAN" "${work}")
if(NOT status EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps -O ${elf_files}: status ${status}\n${out}\n${err}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
