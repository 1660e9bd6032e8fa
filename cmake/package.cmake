# The Debian package of Zelga, made by CPack from the install rules of
# cmake/install.cmake:  cd build/release && cpack -G DEB
# (a package is meant to be made from the release build only).
#
# Settings (cmake -D...):
#   ZELGA_MAINTAINER  the package's Maintainer field, "Name <address>": set
#                     it to whoever distributes the package.  The default
#                     names the authors at a domain under .invalid, the
#                     top level reserved for names that are none (RFC 6761):
#                     the project has no mail address, and says so.  lintian
#                     takes any domain name; a host that is none, as the
#                     bare localhost, is its error bogus-mail-host.
#
# Reproducible: with SOURCE_DATE_EPOCH set in the environment of both the
# build and cpack (the changelog's date: dpkg-parsechangelog -l
# cmake/deb/changelog -S Timestamp) and umask 022, as dpkg-buildpackage
# sets, two builds of the same sources give the same package, byte for
# byte, in whatever directories.  CPack dates every member by
# SOURCE_DATE_EPOCH and owns it by root; only the modes of the .deb's
# own three members follow the umask.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelga)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Installed as a system package; the plug-in directory pexhost finds is
# then /usr/lib/zelga, beside /usr/bin, and the system texts /etc/zelga.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(ZELGA_MAINTAINER "The Zelga authors <authors@zelga.invalid>"
  CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${ZELGA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELGA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "call-history lister for FidoNet mailers, with a BBS plug-in")
# Debian's form: continuation lines kept under 80 columns, an empty line
# between paragraphs (CPack turns it into " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Zelga lists the calls in the call-history file of a FidoNet mailer: one
line per call with the date, the time, the FidoNet address of the other
system and the name recorded with the call, oldest first or newest first,
paged with a prompt, and closed by a total line and a banner.

zelgapex.pex is the same listing built as a plug-in for a BBS host: it
writes to the caller's terminal in colour, pages by the caller's screen
length and takes its prompts and labels from texts the sysop configures
(English texts included). pexhost loads the plug-in and serves it from a
shell or as a door of a Linux BBS.]])

# The system texts are the sysop's to edit: conffiles, which dpkg keeps
# when the package is upgraded, reinstalled or removed, and deletes when
# it is purged.  Control files as Debian wants them, mode 0644.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Library dependencies computed by dpkg-shlibdeps (package dpkg-dev), run
# by cmake/deb/staged.cmake on the staged files rather than by CPack:
# CPack's own run would also add ldconfig calls to postinst and postrm for
# any shared object under /usr/lib, which the plug-in is, though no library
# of the loader's path.  So the package has no maintainer scripts.  The
# same script makes the staged directories 0755 whatever the umask.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/staged.cmake)
# Architecture left to CPack, which asks dpkg; the file named as Debian
# names it, zelga_VERSION_ARCH.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian package ships its programs stripped; the plug-in check in
# pexhost reads the dynamic symbols only, which stripping keeps.
set(CPACK_STRIP_FILES ON)

include(CPack)
