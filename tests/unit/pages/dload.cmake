# The download-links window on real kit windows; it copies to the shared clipboard.
tarvomi_add_gtest(NAME test_pages_dload
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dload_wnd.cpp ${CMAKE_CURRENT_LIST_DIR}/../ui/ui_host.cpp
  LIBS tarvomi_archive
  PROPERTIES RESOURCE_LOCK clipboard)
