# tarvomi_instance_lock(<target>...): gives every discovered test of each target the
# CTest resource lock "tarvomi_instance". Tests that start the program or create its
# single-instance mapping share one wineserver, so they must not run at the same time.
# The tests are discovered at test time, so the property is set by a CTest script that
# runs after the target's discovery script and reads its <target>_TESTS list.
function(tarvomi_instance_lock)
  foreach(target ${ARGN})
    set(_f ${CMAKE_CURRENT_BINARY_DIR}/${target}_instance_lock.cmake)
    file(WRITE ${_f}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK tarvomi_instance)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_f})
  endforeach()
endfunction()
