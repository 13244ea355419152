# Test harness: every test executable runs under Wine on a private Xvfb display
# through the tree's wrapper, which CTest uses as the cross-compiling emulator.
include(GoogleTest)

if(MINGW_ARCH STREQUAL "i686")
  set(TARVOMI_WINE_LOADER /usr/lib/wine/wine)
else()
  set(TARVOMI_WINE_LOADER /usr/lib/wine/wine64)
endif()
set(TARVOMI_WRAPPER ${CMAKE_BINARY_DIR}/wine-run)
string(REPLACE "'" "'\\''" TARVOMI_RESPONSE_KEY_SH "${TARVOMI_RESPONSE_KEY}")
set(TARVOMI_RESPONSE_KEY_SH "'${TARVOMI_RESPONSE_KEY_SH}'")
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${TARVOMI_WRAPPER} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVOMI_WRAPPER})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/shots)

# tarvomi_add_gtest(NAME exe SOURCES files... [LIBS libs...] [FAKE_API] [TIMEOUT s] [PROPERTIES k v...])
#   A GoogleTest executable linked with gtest_main, tarvomi_core and the test support
#   library. FAKE_API: the harness starts a fresh fake client API for each test
#   process and passes its address in TARVOMI_FAKE_API.
function(tarvomi_add_gtest)
  cmake_parse_arguments(T "FAKE_API" "NAME;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarvomi_testsupport tarvomi_core GTest::gtest_main)
  set(_env "TARVOMI_TEST_FAKE_API=0")
  if(T_FAKE_API)
    set(_env "TARVOMI_TEST_FAKE_API=1")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED wine_harness ${T_PROPERTIES})
endfunction()
