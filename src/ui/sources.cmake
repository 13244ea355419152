# UI layer, the base room of every window: text conversions, element access and
# helpers, slot blocks, the typed hash map and the element property stores; the
# window services in window.cmake.
# Layers: may include service/ settings.h the kit sqlite3.h
# (tests/layers checks every include of src/ against this order).
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/text_wide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ele_props.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/window.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sources_b.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/sources_a.cmake OPTIONAL)
