# tarvomi_instance_lock(<target>...): runs every discovered test of each target alone
# (RUN_SERIAL). Tests that start the program or create its single-instance mapping share
# one wineserver, and they test which window has the foreground, which any other test's
# window could take meanwhile.
# The tests are discovered at test time, so the property is set by a CTest script that
# runs after the target's discovery script and reads its <target>_TESTS list.
function(tarvomi_instance_lock)
  foreach(target ${ARGN})
    set(_f ${CMAKE_CURRENT_BINARY_DIR}/${target}_instance_lock.cmake)
    file(WRITE ${_f}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES RUN_SERIAL TRUE)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_f})
  endforeach()
endfunction()
