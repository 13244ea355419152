# Updates: the prompt that shows what the newer version brings, and the
# installer that downloads its files and hands over to the batch file, with the
# recovery at start of an update that a batch left halfway.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/update_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_recover.cpp
)
