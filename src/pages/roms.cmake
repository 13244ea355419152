# The ROM search page: frame and state, search boxes and search, ROM list.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/roms_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roms_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roms_list.cpp
)
