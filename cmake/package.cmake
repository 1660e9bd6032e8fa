# The Debian package of Zelga, made by CPack from the install rules of the
# top-level CMakeLists.txt:  cd build/release && cpack -G DEB
# (a package is meant to be made from the release build only).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelga)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Installed as a system package; the plug-in directory pexhost finds is
# then /usr/lib/zelga, beside /usr/bin.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_PACKAGE_CONTACT "Zelga developers <zelga@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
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

# Architecture left to CPack, which asks dpkg; library dependencies
# computed by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian package ships its programs stripped; the plug-in check in
# pexhost reads the dynamic symbols only, which stripping keeps.
set(CPACK_STRIP_FILES ON)

include(CPack)
