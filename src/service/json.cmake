# JSON engine, JsonDoc, the response envelope, the response cipher and the Unix
# time text it and the requests send.
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/json_alloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_doc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_doc_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_globals.cpp)
target_sources(tarvomi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/authcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unix_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/envelope.cpp)
