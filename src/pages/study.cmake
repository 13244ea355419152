# The study page: frame and state, workers, rows and items.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/study_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/study_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/study_items.cpp
)
