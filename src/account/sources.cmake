# Account: the start window's init check, the service agreement, the machine
# identifier, the session state and the account panel.
# Layers: may include ui/ service/ settings.h the kit sqlite3.h
# (tests/layers checks every include of src/ against this order).
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/init_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agreement_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agreement_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/my_panel.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/signin.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/update.cmake OPTIONAL)
