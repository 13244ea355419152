# Content pages: the ROM search page with its cache and ROM list, and the
# download-links window. Each part keeps its own list file.
# Layers: may include devtools/ account/ ui/ service/ settings.h the kit sqlite3.h
# (tests/layers checks every include of src/ against this order).
foreach(_part roms cache dload tools study market)
  include(${CMAKE_CURRENT_LIST_DIR}/${_part}.cmake OPTIONAL)
endforeach()
