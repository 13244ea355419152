# Test harness: every test executable runs under Wine on a private Xvfb display
# through the tree's wrapper, which CTest uses as the cross-compiling emulator.
include(GoogleTest)

if(MINGW_ARCH STREQUAL "i686")
  set(TARVOMI_WINE_LOADER /usr/lib/wine/wine)
else()
  set(TARVOMI_WINE_LOADER /usr/lib/wine/wine64)
endif()
set(TARVOMI_WRAPPER ${CMAKE_BINARY_DIR}/wine-run)
# The Python interpreter the tests and the harness run (the fake service, the layer check):
# the program python3 stands for, not a launcher script in front of it.
if(NOT TARVOMI_PYTHON)
  execute_process(COMMAND python3 -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE _py OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _py_rc ERROR_QUIET)
  if(NOT _py_rc EQUAL 0 OR NOT EXISTS "${_py}")
    set(_py python3)
  endif()
  set(TARVOMI_PYTHON "${_py}" CACHE FILEPATH "Python interpreter of the test harness")
endif()
string(REPLACE "'" "'\\''" TARVOMI_RESPONSE_KEY_SH "${TARVOMI_RESPONSE_KEY}")
set(TARVOMI_RESPONSE_KEY_SH "'${TARVOMI_RESPONSE_KEY_SH}'")
# The port of the built-in service address, for tests that run the real tarvomi.exe
# against a fake service at the address the program was built with (0: not loopback http).
set(TARVOMI_API_PORT 0)
if(TARVOMI_API_BASE MATCHES "^http://127\\.0\\.0\\.1:([0-9]+)/$")
  set(TARVOMI_API_PORT ${CMAKE_MATCH_1})
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${TARVOMI_WRAPPER} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVOMI_WRAPPER})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/shots)

# Precompiled system headers. Parsing windows.h, the standard library and GoogleTest is most
# of what a file of this tree costs to compile (a small file: 2.6 of 2.8 s), and every file
# of a target parses the same ones: each target (or, for tests, one library whose header
# every test executable reuses) parses them once. winsock2.h comes before windows.h, as a
# file that uses sockets must have it. From a precompiled header GCC 12 reports false bounds
# warnings inside the system's inline wide-string copies (std::wstring of a short literal):
# targets that meet them turn them off (the kit's DLLs, the tests; GCC files them under
# -Warray-bounds but has -Wstringop-overread govern them).
set(TARVOMI_PCH_SYSTEM <winsock2.h> <ws2tcpip.h> <windows.h> <cstdint> <cstdio> <cstdlib> <cstring>
    <algorithm> <atomic> <map> <memory> <mutex> <string> <string_view> <vector>)
set(TARVOMI_PCH_TESTS ${TARVOMI_PCH_SYSTEM} <functional> <set> <thread> <gtest/gtest.h>)
function(tarvomi_pch target)
  target_precompile_headers(${target} PRIVATE ${TARVOMI_PCH_SYSTEM})
endfunction()
function(tarvomi_pch_quiet target)
  tarvomi_pch(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overread>)
endfunction()

# tarvomi_add_gtest(NAME exe SOURCES files... [LIBS libs...] [FAKE_API | FAKE_API_AT_BASE] [TIMEOUT s]
#                   [PROPERTIES k v...])
#   A GoogleTest executable linked with gtest_main, tarvomi_core and the test support
#   library. FAKE_API: the harness starts a fresh fake client API for each test
#   process and passes its address in TARVOMI_FAKE_API. FAKE_API_AT_BASE: the same, but
#   listening at the port of the build's TARVOMI_API_BASE, so that a started tarvomi.exe
#   talks to it; those tests share that port (resource lock api_base_port), and
#   TARVOMI_FAKE_API stays unset when the built-in address is not http on 127.0.0.1.
#   ADB_PORT: the tests free or hold adb's port 5037, which is the whole machine's: they take
#   turns with every build tree's (the wrapper's lock of the port) and with each other here
#   (resource lock adb_port).
# What each test executable needs of the wrapper, for runs by hand (CTest sets it in each
# test's environment): "<name> <fake service: 0, 1 or base> <adb port lock: 0 or 1> <built-in
# port lock: 0 or 1>" a line; the last line of a name holds.
set(TARVOMI_TEST_MODES ${CMAKE_BINARY_DIR}/test-modes.txt)
file(WRITE ${TARVOMI_TEST_MODES} "")
function(tarvomi_test_mode name fake adb base)
  file(APPEND ${TARVOMI_TEST_MODES} "${name} ${fake} ${adb} ${base}\n")
endfunction()
function(tarvomi_add_gtest)
  cmake_parse_arguments(T "FAKE_API;FAKE_API_AT_BASE;ADB_PORT" "NAME;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarvomi_testsupport tarvomi_core GTest::gtest_main)
  # Linked without debug sections (the symbols stay, for a crash's backtrace): the program's
  # debug information would make each test executable some 29 MB, which Wine reads whole at
  # every start of a test process (0.3 s of CPU each, hundreds of times a run), and which
  # takes the linker half its time to write. The monkey reads the program's images, not these.
  target_link_options(${T_NAME} PRIVATE -Wl,--strip-debug)
  target_precompile_headers(${T_NAME} REUSE_FROM tarvomi_testsupport)
  set(_fake 0)
  if(T_FAKE_API)
    set(_fake 1)
  elseif(T_FAKE_API_AT_BASE)
    set(_fake base)
    list(APPEND T_PROPERTIES RESOURCE_LOCK api_base_port)
  endif()
  set(_env "TARVOMI_TEST_FAKE_API=${_fake}")
  if(T_ADB_PORT)
    tarvomi_test_mode(${T_NAME} ${_fake} 1 0)
  else()
    tarvomi_test_mode(${T_NAME} ${_fake} 0 0)
  endif()
  if(T_ADB_PORT)
    # A second lock beside one given: set after the discovery, where a list can be written.
    set(_locks adb_port)
    list(FIND T_PROPERTIES RESOURCE_LOCK _at)
    if(_at GREATER -1)
      math(EXPR _value "${_at} + 1")
      list(GET T_PROPERTIES ${_value} _given)
      list(REMOVE_AT T_PROPERTIES ${_value} ${_at})
      list(PREPEND _locks ${_given})
    endif()
    set(_f ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_adb_port.cmake)
    file(WRITE ${_f}
      "if(${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES RESOURCE_LOCK \"${_locks}\"\n"
      "    ENVIRONMENT_MODIFICATION \"TARVOMI_TEST_ADB_PORT=set:1\")\n"
      "endif()\n")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED wine_harness ${T_PROPERTIES})
  if(T_ADB_PORT)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_f})
  endif()
endfunction()
