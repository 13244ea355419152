# Application shell: start-up, globals, single instance, fonts, window frames,
# the main window, the message box, and the stand-ins for handlers to come.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox.cpp
)
