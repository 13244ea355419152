# Device tools: regular expressions, the device output parser, the device-info
# window. Each part keeps its own list file.
# Layers: may include account/ ui/ service/ settings.h the kit sqlite3.h
# (tests/layers checks every include of src/ against this order).
foreach(_part parse devinfo models testpoint)
  include(${CMAKE_CURRENT_LIST_DIR}/${_part}.cmake OPTIONAL)
endforeach()
