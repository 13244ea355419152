# UI layer tests, second part: rich-edit history and menu, loader, image tips.
# The clipboard and the real cursor are shared by every test process of a tree.
set(_da ${CMAKE_CURRENT_LIST_DIR}/ui)
tarvomi_add_gtest(NAME test_ui_history SOURCES ${_da}/test_richedit_history.cpp ${_da}/ui_host.cpp LIBS tarvomi_archive
  PROPERTIES RESOURCE_LOCK clipboard)
tarvomi_add_gtest(NAME test_ui_editmenu SOURCES ${_da}/test_richedit_menu.cpp ${_da}/ui_host.cpp LIBS tarvomi_archive
  PROPERTIES RESOURCE_LOCK clipboard)
tarvomi_add_gtest(NAME test_ui_loader SOURCES ${_da}/test_loader_anim.cpp ${_da}/ui_host.cpp LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_ui_imgtip SOURCES ${_da}/test_img_tip.cpp ${_da}/ui_host.cpp LIBS tarvomi_archive
  PROPERTIES RESOURCE_LOCK cursor)
