# Fails when SIM (tesmar-sim) or TIER0 (libtier0) defines a C++ name or a piece of the C++ runtime in
# its dynamic table: tesmar-sim and libtier0 carry their own copies of the runtime, and such a name would
# bind a loaded plugin's calls to that copy (or theirs to the plugin's).
foreach(library ${SIM} ${TIER0})
  execute_process(COMMAND nm -D --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    if(name MATCHES "^(_Z|__cxa_|__gxx_|_Unwind_|__gcc_)")
      message(FATAL_ERROR "${library} exports ${name}")
    endif()
  endforeach()
endforeach()
message(STATUS "no C++ runtime names exported")
