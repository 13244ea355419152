# Sign-in unit tests. The token store's test uses the prefix's real HKCU value
# "ClientKeys", which the sign-in flows use too, so it runs alone.
set(_d ${CMAKE_CURRENT_LIST_DIR}/account)
tarvomi_add_gtest(NAME test_signin_parts SOURCES ${_d}/test_signin_parts.cpp)
tarvomi_add_gtest(NAME test_token_store SOURCES ${_d}/test_token_store.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/../flows/instance_lock.cmake)
tarvomi_instance_lock(test_token_store)
