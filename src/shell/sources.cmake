# Application shell, the top room: start-up, the creation of the global objects
# and the main window's wiring of every page and window.
# Layers: may include pages/ devtools/ account/ ui/ service/ settings.h the kit sqlite3.h
# (tests/layers checks every include of src/ against this order).
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd.cpp
)
