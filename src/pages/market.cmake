# The ROM market page: frame and categories, list pages, purchase.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/market_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/market_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/market_pay.cpp
)
