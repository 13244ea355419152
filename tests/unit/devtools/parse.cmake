# Device tools, first part: the device output parser and the RegExp class.
set(_d ${CMAKE_CURRENT_LIST_DIR})
tarvomi_add_gtest(NAME test_devinfo_parse SOURCES ${_d}/test_devinfo_parse.cpp)
tarvomi_add_gtest(NAME test_regexp SOURCES ${_d}/test_regexp.cpp)
