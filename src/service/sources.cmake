# Service and data classes: HTTP, JSON, SQLite, the response cipher, the codecs.
# Layers: may include settings.h sqlite3.h; nothing of the UI or the kit
# (tests/layers checks every include of src/ against this order).
foreach(_part io json)
  include(${CMAKE_CURRENT_LIST_DIR}/${_part}.cmake)
endforeach()
