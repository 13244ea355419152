# Device-info window, its log and the stop path; the jobs' stand-ins until the
# jobs land.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_jobs_pending.cpp
)
# GetProcessImageFileNameW
target_link_libraries(tarvomi_core PUBLIC psapi)
