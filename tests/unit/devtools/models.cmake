# Lookup windows (vivo, OPPO/Realme, Huawei, Xiaomi model and IMEI) on real kit
# windows against the fake service.
set(_md ${CMAKE_CURRENT_LIST_DIR})
tarvomi_add_gtest(NAME test_models_wnd
  SOURCES ${_md}/test_models_wnd.cpp ${_md}/models_window.cpp ${_md}/../ui/ui_host.cpp
  LIBS tarvomi_archive FAKE_API)
tarvomi_add_gtest(NAME test_models_xiaomi
  SOURCES ${_md}/test_models_xiaomi.cpp ${_md}/models_window.cpp ${_md}/../ui/ui_host.cpp
  LIBS tarvomi_archive FAKE_API)
