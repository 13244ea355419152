# Test-point browser: its catalogue, search cache and picture cache, the tree
# routines and the window.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/testpoint_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testpoint_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testpoint_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testpoint_wnd.cpp
)
