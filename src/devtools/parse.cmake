# Device tools, first part: the RegExp class and the device output parser.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/regexp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devinfo_parse.cpp
)
