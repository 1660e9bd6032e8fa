# The stand-in host, end to end and on a pseudo-terminal.

# A plug-in that does what its arguments say, for the host's roads the
# real plug-in never takes.  Named .pex with an empty texts file beside
# it: no texts, and nothing said of a texts file missing.
add_library(probe_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/probe_plugin.cpp)
target_include_directories(probe_plugin PRIVATE ${CMAKE_SOURCE_DIR}/pex)
set_target_properties(probe_plugin PROPERTIES PREFIX "" SUFFIX ".pex")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/probe_plugin.ini "")

# A plug-in that crashes, throws, calls exit or never returns, for the
# host's ways out of those; likewise with an empty texts file beside it.
add_library(rogue_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/rogue_plugin.cpp)
target_include_directories(rogue_plugin PRIVATE ${CMAKE_SOURCE_DIR}/pex)
set_target_properties(rogue_plugin PROPERTIES PREFIX "" SUFFIX ".pex")
# Its faults are its own, not a sanitizer's finding to report.
target_compile_options(rogue_plugin PRIVATE -fno-sanitize=all)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/rogue_plugin.ini "")

set(PEXHOST_TEST_PATHS
  PEXHOST_BIN="$<TARGET_FILE:pexhost>"
  ZELGAPEX="$<TARGET_FILE:zelgapex>"
  PROBE_PLUGIN="$<TARGET_FILE:probe_plugin>"
  ROGUE_PLUGIN="$<TARGET_FILE:rogue_plugin>"
  SAMPLE_INI="${CMAKE_SOURCE_DIR}/samples/en.ini")

# pexhost running the plug-ins from a shell without a terminal.
add_executable(pexhost_test ${CMAKE_CURRENT_SOURCE_DIR}/pexhost_test.cpp)
target_link_libraries(pexhost_test PRIVATE zelga_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pexhost_test PRIVATE ${PEXHOST_TEST_PATHS})
add_dependencies(pexhost_test pexhost zelgapex probe_plugin)
gtest_discover_tests(pexhost_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)

# A plug-in whose only entry carries a version, hidden (pex_main@V1, which
# dlsym passes over) or the default (pex_main@@V1); its constructor says
# when it runs.  Its .symver is assembler text, which link-time
# optimisation does not carry.
foreach(kind hidden default)
  add_library(${kind}_entry_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/versioned_plugin.cpp)
  target_link_libraries(${kind}_entry_plugin PRIVATE zelga_sdk)
  set_target_properties(${kind}_entry_plugin PROPERTIES PREFIX "" SUFFIX ".pex"
    INTERPROCEDURAL_OPTIMIZATION OFF LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/versioned_plugin.map)
  target_link_options(${kind}_entry_plugin PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/versioned_plugin.map)
endforeach()
target_compile_definitions(hidden_entry_plugin PRIVATE ENTRY_VERSION="@V1")
target_compile_definitions(default_entry_plugin PRIVATE ENTRY_VERSION="@@V1")

# The plug-in check on ELF files made in the test, on the plug-ins built
# here, and through pexhost.  A check that reads a large table piece by
# piece hangs on some of them: the TIMEOUT ends it.
add_executable(plugin_check_test ${CMAKE_CURRENT_SOURCE_DIR}/plugin_check_test.cpp)
target_link_libraries(plugin_check_test PRIVATE zelga_test_support zelga_host GTest::gtest
  GTest::gtest_main)
target_compile_definitions(plugin_check_test PRIVATE ${PEXHOST_TEST_PATHS}
  HIDDEN_ENTRY_PLUGIN="$<TARGET_FILE:hidden_entry_plugin>"
  DEFAULT_ENTRY_PLUGIN="$<TARGET_FILE:default_entry_plugin>")
add_dependencies(plugin_check_test pexhost zelgapex probe_plugin hidden_entry_plugin
  default_entry_plugin)
gtest_discover_tests(plugin_check_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)

# What only pexhost does on a pseudo-terminal: the screen cleared and
# coloured, the screen length following the terminal (what it does at a
# page prompt as zelga does is pty_test's).
add_executable(pexhost_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/pexhost_pty_test.cpp)
target_link_libraries(pexhost_pty_test PRIVATE zelga_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(pexhost_pty_test PRIVATE ${PEXHOST_TEST_PATHS})
add_dependencies(pexhost_pty_test pexhost zelgapex probe_plugin rogue_plugin)
gtest_discover_tests(pexhost_pty_test DISCOVERY_MODE PRE_TEST)
