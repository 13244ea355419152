# Test-point browser tests: the catalogue, search cache and picture cache alone;
# the requests against the fake service; the window on a test UI thread (alone:
# its sign-in and sign-out write the stored token that other tests read).
set(_tp ${CMAKE_CURRENT_LIST_DIR})
tarvomi_add_gtest(NAME test_testpoint_data SOURCES ${_tp}/test_testpoint_data.cpp)
tarvomi_add_gtest(NAME test_testpoint_fetch FAKE_API
  SOURCES ${_tp}/test_testpoint_fetch.cpp ${_tp}/../ui/ui_host.cpp LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_testpoint_window FAKE_API
  SOURCES ${_tp}/test_testpoint_window.cpp ${_tp}/../ui/ui_host.cpp LIBS tarvomi_archive TIMEOUT 180
  PROPERTIES RUN_SERIAL TRUE)
