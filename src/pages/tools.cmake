# The tools page: wiring, tab pages and their list worker, rows and tool links.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tools_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools_plugins.cpp
)
