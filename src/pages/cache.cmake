# The ROM search cache (table, fill, suggestion and row queries).
target_sources(tarvomi_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/roms_cache.cpp)
