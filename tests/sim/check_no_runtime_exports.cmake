# Fails when SIM (tesmar-sim) or TIER0 (libtier0) defines a C++ name or a piece of the C++ runtime in
# its dynamic table: tesmar-sim and libtier0 carry their own copies of the runtime, and such a name would
# bind a loaded plugin's calls to that copy (or theirs to the plugin's).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedSymbols.cmake)
foreach(library ${SIM} ${TIER0})
  tesmar_exported_symbols(${library} names)
  foreach(name ${names})
    if(name MATCHES "^(_Z|__cxa_|__gxx_|_Unwind_|__gcc_)")
      message(FATAL_ERROR "${library} exports ${name}")
    endif()
  endforeach()
endforeach()
message(STATUS "no C++ runtime names exported")
