# UI layer unit tests: pure helpers, and the property stores on real kit elements.
set(_d ${CMAKE_CURRENT_LIST_DIR}/ui)
tarvomi_add_gtest(NAME test_ui_hashmap SOURCES ${_d}/test_hash_map.cpp)
tarvomi_add_gtest(NAME test_ui_slots SOURCES ${_d}/test_slot_block.cpp)
tarvomi_add_gtest(NAME test_ui_text SOURCES ${_d}/test_text_time.cpp)
tarvomi_add_gtest(NAME test_ui_props SOURCES ${_d}/test_ele_props.cpp ${_d}/ui_host.cpp LIBS tarvomi_archive)
tarvomi_add_gtest(NAME test_ui_delay SOURCES ${_d}/test_time_delay.cpp)
tarvomi_add_gtest(NAME test_ui_helpers SOURCES ${_d}/test_ui_helpers.cpp ${_d}/ui_host.cpp LIBS tarvomi_archive)
