# Model-code lookups of vivo, OPPO/Realme and Huawei, and the Xiaomi model and
# IMEI lookups.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/model_wnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_vendors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_xiaomi.cpp
)
