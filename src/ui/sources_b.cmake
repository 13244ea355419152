# UI layer, custom controls and list helpers: run-time item templates, list
# wrappers and keyword highlight, the path bar, the search box and the paging bar.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/template_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_spaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xdirpath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xsbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xpaging.cpp
)
