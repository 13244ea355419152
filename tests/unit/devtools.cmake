# Device-tool unit tests, one list file per part.
foreach(_part parse devinfo models testpoint)
  include(${CMAKE_CURRENT_LIST_DIR}/devtools/${_part}.cmake OPTIONAL)
endforeach()
