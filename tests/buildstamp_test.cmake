# The build stamp under SOURCE_DATE_EPOCH: 1764684309 is 2 December 2025,
# 14:05:09 UTC; the day has its leading zero.
set(ENV{SOURCE_DATE_EPOCH} 1764684309)
set(ENV{TZ} "America/New_York")
file(REMOVE "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1764684309 TZ=America/New_York
                ${CMAKE_COMMAND} -DOUT=${OUT} -P ${SCRIPT} RESULT_VARIABLE rc)
file(READ "${OUT}" text)
set(want "#define ZELGA_BUILD_DATE \"Dec 02 2025\"\n#define ZELGA_BUILD_TIME \"14:05:09\"\n")
if(NOT rc EQUAL 0 OR NOT text STREQUAL want)
  message(FATAL_ERROR "build stamp is\n${text}\nwanted\n${want}")
endif()
