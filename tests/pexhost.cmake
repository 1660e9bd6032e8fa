# The stand-in host, end to end and on a pseudo-terminal.

# A plug-in that does what its arguments say, for the host's roads the
# real plug-in never takes.  Named .pex with no .ini beside it: no texts.
add_library(probe_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/probe_plugin.cpp)
target_include_directories(probe_plugin PRIVATE ${CMAKE_SOURCE_DIR}/pex)
set_target_properties(probe_plugin PROPERTIES PREFIX "" SUFFIX ".pex")

set(PEXHOST_TEST_PATHS
  PEXHOST_BIN="$<TARGET_FILE:pexhost>"
  ZELGAPEX="$<TARGET_FILE:zelgapex>"
  PROBE_PLUGIN="$<TARGET_FILE:probe_plugin>"
  SAMPLE_INI="${CMAKE_SOURCE_DIR}/samples/zelga.ini")

# pexhost running the plug-ins from a shell without a terminal.
add_executable(pexhost_test ${CMAKE_CURRENT_SOURCE_DIR}/pexhost_test.cpp)
target_link_libraries(pexhost_test PRIVATE zelga_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pexhost_test PRIVATE ${PEXHOST_TEST_PATHS})
add_dependencies(pexhost_test pexhost zelgapex probe_plugin)
gtest_discover_tests(pexhost_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)

# What only pexhost does on a pseudo-terminal: the screen cleared and
# coloured, the screen length following the terminal (what it does at a
# page prompt as zelga does is pty_test's).
add_executable(pexhost_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/pexhost_pty_test.cpp)
target_link_libraries(pexhost_pty_test PRIVATE zelga_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pexhost_pty_test PRIVATE ${PEXHOST_TEST_PATHS})
add_dependencies(pexhost_pty_test pexhost zelgapex probe_plugin)
gtest_discover_tests(pexhost_pty_test DISCOVERY_MODE PRE_TEST)
