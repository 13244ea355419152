# Device tools: regular expressions, the device output parser, the device-info
# window. Each part keeps its own list file.
foreach(_part parse devinfo models testpoint)
  include(${CMAKE_CURRENT_LIST_DIR}/${_part}.cmake OPTIONAL)
endforeach()
