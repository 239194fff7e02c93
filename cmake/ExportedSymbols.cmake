# tesmar_exported_symbols(<library> <out-var>): the names a shared library defines in its dynamic symbol
# table, as a list, for the checks that keep a library's exports to what it means to offer. Fails when
# nm cannot read the library.
function(tesmar_exported_symbols library out_var)
  execute_process(COMMAND nm -D --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
