# Window services every room uses: fonts with the DPI step, the frame set-up, the
# message box, the resource archive and loading from it, the program's own file
# and single instance, the global objects and the main window's handle.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_wnd.cpp
)
