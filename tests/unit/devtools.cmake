# Device-tool unit tests, one list file per part.
foreach(_part parse devinfo testpoint models)
  include(${CMAKE_CURRENT_LIST_DIR}/devtools/${_part}.cmake OPTIONAL)
endforeach()
