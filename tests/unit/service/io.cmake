# Tests of the service room "io": codecs, MD5, HTTP client, SQLite wrapper.
tarvomi_add_gtest(NAME test_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_codec.cpp)
tarvomi_add_gtest(NAME test_md5 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_md5.cpp)
tarvomi_add_gtest(NAME test_sqlite SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sqlite.cpp)
tarvomi_add_gtest(NAME test_sqlite_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sqlite_threads.cpp)
tarvomi_add_gtest(NAME test_http_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_parts.cpp)
# The 50 MB body takes most of a minute under Wine on a busy machine.
tarvomi_add_gtest(NAME test_http FAKE_API TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http.cpp)
tarvomi_add_gtest(NAME test_http_cookies FAKE_API
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_cookies.cpp)
# The GBK border: table conversions against the system, and GBK parsed in place.
tarvomi_add_gtest(NAME test_text_gbk SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_gbk.cpp)
tarvomi_add_gtest(NAME test_big_bodies FAKE_API
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_big_bodies.cpp)
