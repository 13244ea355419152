# Content-page unit tests, one list file per part.
foreach(_part roms_cache dload roms market)
  include(${CMAKE_CURRENT_LIST_DIR}/pages/${_part}.cmake OPTIONAL)
endforeach()
