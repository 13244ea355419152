# Tests of the ROM search cache: over real SQLite and JSON documents, and filled
# from the fake service's init answer.
tarvomi_add_gtest(NAME test_roms_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_roms_cache.cpp)
tarvomi_add_gtest(NAME test_roms_cache_fake FAKE_API SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_roms_cache_fake.cpp)
