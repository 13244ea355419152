# Application shell unit tests: the DPI step and fonts, the frame filter, the message box.
set(_d ${CMAKE_CURRENT_LIST_DIR}/shell)
tarvomi_add_gtest(NAME test_shell_fonts SOURCES ${_d}/test_dpi_fonts.cpp)
tarvomi_add_gtest(NAME test_shell_frame SOURCES ${_d}/test_frame.cpp)
tarvomi_add_gtest(NAME test_shell_msgbox SOURCES ${_d}/test_msgbox.cpp ${CMAKE_CURRENT_LIST_DIR}/ui/ui_host.cpp
                  LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_shell_globals SOURCES ${_d}/test_app_globals.cpp)
