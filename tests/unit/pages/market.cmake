# The market page's row template on a real kit list box, and its request texts.
tarvomi_add_gtest(NAME test_pages_market
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_market_page.cpp ${CMAKE_CURRENT_LIST_DIR}/../ui/ui_host.cpp
  LIBS tarvomi_archive)
