# Update prompt and installer tests: the installer's file work on its own, the batch
# file run by the system's interpreter over a stand-in program, the prompt's window,
# and the installer's window downloading from the fake service.
set(_d ${CMAKE_CURRENT_LIST_DIR}/account)
set(_ui ${CMAKE_CURRENT_LIST_DIR}/ui/ui_host.cpp)
add_executable(update_probe WIN32 ${_d}/update_probe.cpp)
tarvomi_add_gtest(NAME test_update_files SOURCES ${_d}/test_update_files.cpp ${_d}/test_update_support.cpp)
tarvomi_add_gtest(NAME test_update_batch SOURCES ${_d}/test_update_batch.cpp ${_d}/test_update_support.cpp)
add_dependencies(test_update_batch update_probe)
tarvomi_add_gtest(NAME test_update_prompt SOURCES ${_d}/test_update_prompt.cpp ${_d}/test_update_support.cpp ${_ui}
                  LIBS tarvomi_archive FAKE_API)
tarvomi_add_gtest(NAME test_update_install SOURCES ${_d}/test_update_install.cpp ${_d}/test_update_support.cpp ${_ui}
                  LIBS tarvomi_archive FAKE_API)
