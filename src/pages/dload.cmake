# The download-links window.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dload_wnd.cpp
)
