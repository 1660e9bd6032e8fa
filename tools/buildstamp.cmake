# Writes build_moment.h with the moment of the build: "Dec 02 2026" and
# "14:05:09".  SOURCE_DATE_EPOCH, when set, gives that moment (in UTC) so
# that builds are reproducible; otherwise it is now, local time.
#   cmake -DOUT=path/build_moment.h -P buildstamp.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP date "%b %d %Y" UTC)
  string(TIMESTAMP time "%H:%M:%S" UTC)
else()
  string(TIMESTAMP date "%b %d %Y")
  string(TIMESTAMP time "%H:%M:%S")
endif()
set(text "#define ZELGA_BUILD_DATE \"${date}\"\n#define ZELGA_BUILD_TIME \"${time}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE "${OUT}" "${text}")
endif()
