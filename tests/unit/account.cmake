# Account unit tests: the machine identifier, the agreement marker and text, the
# init check's version comparison, the session switch.
set(_d ${CMAKE_CURRENT_LIST_DIR}/account)
tarvomi_add_gtest(NAME test_account_machine_id SOURCES ${_d}/test_machine_id.cpp)
tarvomi_add_gtest(NAME test_account_agreement SOURCES ${_d}/test_agreement_marker.cpp)
tarvomi_add_gtest(NAME test_account_init_version SOURCES ${_d}/test_init_version.cpp)
# The stored token lives in the prefix's registry, shared with the sign-in tests.
tarvomi_add_gtest(NAME test_account_session SOURCES ${_d}/test_session_state.cpp PROPERTIES RUN_SERIAL TRUE)
