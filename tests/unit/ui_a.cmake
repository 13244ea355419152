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
# Its tests that put the real mouse over the tip or the anchor run alone, as the kit's do: a
# window of a test beside them opening under the cursor would take its moves and its leave.
set(_imgtip_serial ${CMAKE_CURRENT_BINARY_DIR}/test_ui_imgtip_serial.cmake)
file(WRITE ${_imgtip_serial}
  "foreach(t IN LISTS test_ui_imgtip_TESTS)\n"
  "  if(t MATCHES \"OverTheAnchor|OverTheTip\")\n"
  "    set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\n"
  "  endif()\n"
  "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_imgtip_serial})
