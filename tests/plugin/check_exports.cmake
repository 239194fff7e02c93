# Fails unless the library's dynamic symbol table defines exactly one symbol: CreateInterface.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedSymbols.cmake)
tesmar_exported_symbols(${LIBRARY} names)
if(NOT names STREQUAL "CreateInterface")
  message(FATAL_ERROR "exported symbols must be exactly CreateInterface, found: ${names}")
endif()
message(STATUS "only CreateInterface is exported")
