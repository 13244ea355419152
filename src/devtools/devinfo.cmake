# Device-info window, its log and the stop path, and the three jobs with the
# runner for adb and fastboot.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_jobs.cpp
)
# GetProcessImageFileNameW; GetExtendedTcpTable
target_link_libraries(tarvomi_core PUBLIC psapi iphlpapi)
