# Tests of the service room "json": the JSON engine, JsonDoc, the envelope and the cipher.
tarvomi_add_gtest(NAME test_json_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_parser.cpp TIMEOUT 300)
tarvomi_add_gtest(NAME test_json_node SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_node.cpp)
tarvomi_add_gtest(NAME test_json_doc SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_doc.cpp TIMEOUT 300)
tarvomi_add_gtest(NAME test_authcode SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_authcode.cpp)
tarvomi_add_gtest(NAME test_authcode_fake SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_authcode_fake.cpp FAKE_API)
