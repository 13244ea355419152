# Device-info window tests: helpers without a window, the log and its copy menu
# (clipboard), the busy and stop paths with real child processes, the jobs
# end to end against the scripted phone tools, and the tool runner. The Xiaomi
# job frees adb's port, so the tests that run it take turns on the port.
set(_dv ${CMAKE_CURRENT_LIST_DIR})
add_executable(devinfo_sleeper ${_dv}/devinfo_sleeper.c)
tarvomi_add_gtest(NAME test_devinfo_helpers SOURCES ${_dv}/test_devinfo_helpers.cpp ${_dv}/devinfo_procs.cpp)
add_dependencies(test_devinfo_helpers devinfo_sleeper)
tarvomi_add_gtest(NAME test_devinfo_log
  SOURCES ${_dv}/test_devinfo_log.cpp ${_dv}/devinfo_window.cpp ${_dv}/devinfo_procs.cpp ${_dv}/../ui/ui_host.cpp
  LIBS tarvomi_archive PROPERTIES RESOURCE_LOCK clipboard)
tarvomi_add_gtest(NAME test_devinfo_stop
  SOURCES ${_dv}/test_devinfo_stop.cpp ${_dv}/devinfo_fakes.cpp ${_dv}/devinfo_window.cpp ${_dv}/devinfo_procs.cpp
          ${_dv}/../ui/ui_host.cpp
  LIBS tarvomi_archive ADB_PORT)
add_dependencies(test_devinfo_stop devinfo_sleeper fake_devices)
tarvomi_add_gtest(NAME test_devinfo_jobs
  SOURCES ${_dv}/test_devinfo_jobs.cpp ${_dv}/devinfo_fakes.cpp ${_dv}/devinfo_window.cpp ${_dv}/devinfo_procs.cpp
          ${_dv}/../ui/ui_host.cpp
  LIBS tarvomi_archive FAKE_API ADB_PORT)
add_dependencies(test_devinfo_jobs fake_devices devinfo_sleeper)
tarvomi_add_gtest(NAME test_devinfo_run
  SOURCES ${_dv}/test_devinfo_run.cpp ${_dv}/devinfo_fakes.cpp ${_dv}/devinfo_procs.cpp
  LIBS ws2_32)
add_dependencies(test_devinfo_run fake_devices devinfo_sleeper)
