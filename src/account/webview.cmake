# The WebView class over wke.dll: host window, events and the operations.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/web_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_view_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_view_ops.cpp)
