# Installs the build into PREFIX and checks the tree: the stripped library with a debug link, its debug
# information beside it, the VDF files, and that tesmar-sim loads the installed library, named on its
# command line and found through the VDF files.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(lib "${PREFIX}/addons/tesmar_i486.so")
foreach(file ${lib} ${PREFIX}/addons/.debug/tesmar_i486.so.debug ${PREFIX}/addons/tesmar.vdf
             ${PREFIX}/addons/tesmar_css.vdf ${PREFIX}/addons/tesmar_dods.vdf ${PREFIX}/addons/tesmar_tf2.vdf
             ${PREFIX}/addons/tesmar_hl2mp.vdf)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -S "${lib}" OUTPUT_VARIABLE sections RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${lib}")
endif()
if(sections MATCHES "\\.debug_info" OR sections MATCHES "\\.symtab")
  message(FATAL_ERROR "the installed library is not stripped:\n${sections}")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
  message(FATAL_ERROR "the installed library has no debug link:\n${sections}")
endif()
execute_process(COMMAND ${READELF} -S "${PREFIX}/addons/.debug/tesmar_i486.so.debug" OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "the debug file holds no debug information")
endif()

execute_process(COMMAND "${SIM}" --port 0 --plugin "${lib}" --run-for 1 RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "\\[Tesmar\\] Plugin Successfully Loaded!")
  message(FATAL_ERROR "tesmar-sim did not load the installed library (status ${result}):\n${out}\n${err}")
endif()
# The installed tree boots as it will on a server: the engine finds the module through addons/*.vdf.
execute_process(COMMAND "${SIM}" --port 0 --game-dir "${PREFIX}" --run-for 1 RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "Loaded plugin \"[^\"]*/addons/tesmar_i486\\.so\"")
  message(FATAL_ERROR "tesmar-sim did not boot the installed tree without --plugin (status ${result}):\n${out}\n${err}")
endif()
# What loaded is the installed module, not a development copy put in its place.
execute_process(COMMAND ${READELF} -S "${lib}" OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.symtab")
  message(FATAL_ERROR "tesmar-sim replaced the installed library instead of loading it:\n${out}")
endif()
message(STATUS "install tree complete, library stripped, and it loads, by --plugin and through its VDF files")
