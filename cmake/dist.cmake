# dist/<tree>: the program laid out as it expects to find itself: tarvomi.exe, its
# three DLLs beside it and the platform tools under bin\.
if(MINGW_ARCH STREQUAL "i686")
  set(_dist ${CMAKE_SOURCE_DIR}/dist/x86)
else()
  set(_dist ${CMAKE_SOURCE_DIR}/dist/x64)
endif()
set(_dist_files $<TARGET_FILE:tarvomi> ${TARVOMI_DEPS}/sqlite/${MINGW_ARCH}/sqlite3.dll)
foreach(t xcgui wke)
  if(TARGET ${t})
    list(APPEND _dist_files $<TARGET_FILE:${t}>)
  endif()
endforeach()
set(_dist_deps tarvomi)
if(TARGET fake_devices)
  list(APPEND _dist_deps fake_devices)
endif()
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_dist}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_dist_files} ${_dist}/
  DEPENDS ${_dist_deps}
  COMMENT "Laying out ${_dist}")
