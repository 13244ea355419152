# Content pages: the ROM search page with its cache and ROM list, and the
# download-links window. Each part keeps its own list file.
foreach(_part roms cache dload tools study market)
  include(${CMAKE_CURRENT_LIST_DIR}/${_part}.cmake OPTIONAL)
endforeach()
