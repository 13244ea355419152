# UI layer tests for the custom controls, list helpers and run-time templates.
set(_db ${CMAKE_CURRENT_LIST_DIR}/ui)
tarvomi_add_gtest(NAME test_ui_template SOURCES ${_db}/test_template_build.cpp)
tarvomi_add_gtest(NAME test_ui_paging SOURCES ${_db}/test_xpaging.cpp ${_db}/ui_host.cpp LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_ui_controls SOURCES ${_db}/test_xdirpath_xsbox.cpp ${_db}/ui_host.cpp LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_ui_lists SOURCES ${_db}/test_list_helpers.cpp ${_db}/ui_host.cpp LIBS tarvomi_archive)
