# UI layer, second part: image tips, rich-edit history and context menu, loader.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/img_tip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/richedit_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/richedit_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_anim.cpp
)
