# The next version that the update flow installs: the program linked once more
# with a version resource one release ahead, and the UI kit DLL with bytes after
# its image. Both go without debug information, so that they download quickly;
# they run as the built ones do and differ from them byte for byte.
set(TARVOMI_NEXT_DIR ${CMAKE_BINARY_DIR}/update-next)
set(_next_version 4.2.11009.0)
string(REPLACE "." "," _this_commas "${TARVOMI_VERSION_TEXT}")
string(REPLACE "." "," _next_commas "${_next_version}")
set(_rc_in ${CMAKE_SOURCE_DIR}/src/tarvomi.rc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_rc_in})
file(READ ${_rc_in} _rc)
string(REPLACE "${_this_commas}" "${_next_commas}" _rc "${_rc}")
string(REPLACE "\"${TARVOMI_VERSION_TEXT}\"" "\"${_next_version}\"" _rc "${_rc}")
string(REPLACE "\"tarvomi.manifest\"" "\"${CMAKE_SOURCE_DIR}/src/tarvomi.manifest\"" _rc "${_rc}")
string(REPLACE "\"ui/tarvomi.ico\"" "\"${CMAKE_SOURCE_DIR}/src/ui/tarvomi.ico\"" _rc "${_rc}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarvomi_next.rc CONTENT "${_rc}")

add_executable(tarvomi_next WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/tarvomi_next.rc)
target_link_libraries(tarvomi_next PRIVATE tarvomi_core tarvomi_archive)
target_link_options(tarvomi_next PRIVATE -s)
set_target_properties(tarvomi_next PROPERTIES OUTPUT_NAME tarvomi RUNTIME_OUTPUT_DIRECTORY ${TARVOMI_NEXT_DIR})

set(_tail ${CMAKE_CURRENT_BINARY_DIR}/xcgui_next_tail.txt)
file(CONFIGURE OUTPUT ${_tail} CONTENT "xcgui.dll of ${_next_version}\n")
set(_stripped ${CMAKE_CURRENT_BINARY_DIR}/xcgui_next_stripped.dll)
add_custom_command(OUTPUT ${TARVOMI_NEXT_DIR}/xcgui.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVOMI_NEXT_DIR}
  COMMAND ${CMAKE_STRIP} -o ${_stripped} $<TARGET_FILE:xcgui>
  COMMAND sh -c "cat \"$0\" \"$1\" > \"$2\"" ${_stripped} ${_tail} ${TARVOMI_NEXT_DIR}/xcgui.dll
  DEPENDS xcgui ${_tail}
  VERBATIM)
add_custom_target(update_next DEPENDS ${TARVOMI_NEXT_DIR}/xcgui.dll tarvomi_next)

# The update road itself: the program started as a process from a directory of its
# own, at the build's service address, alone (it takes the single-instance mapping).
tarvomi_add_gtest(NAME flows_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flow_update.cpp
                  ${CMAKE_SOURCE_DIR}/tests/kit/kit_channel_client.cpp FAKE_API_AT_BASE TIMEOUT 240)
add_dependencies(flows_update tarvomi update_next)
string(REPLACE "/" "\\\\" _next_win "Z:${TARVOMI_NEXT_DIR}")
target_compile_definitions(flows_update PRIVATE "FLOW_NEXT_DIR=L\"${_next_win}\"")
tarvomi_instance_lock(flows_update)
