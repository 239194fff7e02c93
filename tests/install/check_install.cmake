# Installs the build into PREFIX and checks the tree: a 64-bit tree installs only when asked to; the
# stripped release module with a debug link, its debug information beside it, the VDF files and the
# sample configuration; the module holds the release settings and nothing of the tests' (no loopback
# address, not the test signing key) and needs only glibc and the engine's libtier0; tesmar-sim loads it,
# named on its command line and found through the VDF files as a server finds it.
file(REMOVE_RECURSE "${PREFIX}")

# The engine's servers are 32-bit: a 64-bit tree refuses to install unless told to, and says why.
if(POINTER_SIZE EQUAL 8)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TESMAR_INSTALL_64BIT ${CMAKE_COMMAND} --install
                          "${BUILD_DIR}" --prefix "${PREFIX}-refused" RESULT_VARIABLE result OUTPUT_VARIABLE out
                          ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${PREFIX}-refused")
  if(result EQUAL 0 OR NOT out MATCHES "64-bit tesmar_i486.so, which the engine's 32-bit")
    message(FATAL_ERROR "a 64-bit tree installed without TESMAR_INSTALL_64BIT=1 (status ${result}):\n${out}")
  endif()
  set(ENV{TESMAR_INSTALL_64BIT} 1)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
if(POINTER_SIZE EQUAL 8 AND NOT out MATCHES "Installing a 64-bit tesmar_i486.so")
  message(FATAL_ERROR "a 64-bit install did not say so:\n${out}")
endif()

set(lib "${PREFIX}/addons/tesmar_i486.so")
foreach(file ${lib} ${PREFIX}/addons/.debug/tesmar_i486.so.debug ${PREFIX}/addons/tesmar.vdf
             ${PREFIX}/addons/tesmar_css.vdf ${PREFIX}/addons/tesmar_dods.vdf ${PREFIX}/addons/tesmar_tf2.vdf
             ${PREFIX}/addons/tesmar_hl2mp.vdf ${PREFIX}/cfg/tesmar.cfg)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(file ${installed})
  if(file MATCHES "test")
    message(FATAL_ERROR "the tests' module or another test file was installed: ${file}")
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

# A game host has glibc and the engine, whose libtier0 every server process has loaded; nothing else. A
# sanitizer build (never a release) needs the sanitizers' runtimes and keeps the C++ runtime shared.
set(allowed "libc\\.so\\.6|libm\\.so\\.6|libdl\\.so\\.2|libpthread\\.so\\.0|librt\\.so\\.1|ld-linux(-x86-64)?\\.so\\.2|libtier0\\.so")
if(SANITIZED)
  string(APPEND allowed "|libasan\\.so\\.[0-9]+|libubsan\\.so\\.[0-9]+|libstdc\\+\\+\\.so\\.6|libgcc_s\\.so\\.1")
endif()
execute_process(COMMAND ${READELF} -d "${lib}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed "${dynamic}")
if(NOT result EQUAL 0 OR NOT needed)
  message(FATAL_ERROR "readelf -d found no NEEDED entries in ${lib}:\n${dynamic}")
endif()
foreach(entry ${needed})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  if(NOT name MATCHES "^(${allowed})$")
    message(FATAL_ERROR "the installed module needs ${name}, which a game host may lack:\n${dynamic}")
  endif()
endforeach()

# Release settings only. The same scan finds the tests' settings in the tests' module, so a miss here
# means they are absent, not that the scan is blind.
function(strings_of file pattern out)
  file(STRINGS "${file}" found REGEX "${pattern}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
string(REGEX REPLACE "([][.?*+^$()|\\])" "\\\\\\1" release_url_pattern "${RELEASE_URL}")
strings_of("${lib}" "${release_url_pattern}" found)
if(NOT found)
  message(FATAL_ERROR "the installed module does not hold the release auth URL ${RELEASE_URL}")
endif()
# libcurl itself holds "127.0.0.1" (it resolves "localhost" on its own); the tests' settings are URLs.
set(test_patterns "https?://127\\.0\\.0\\.1")
if(TEST_KEY)
  list(APPEND test_patterns "${TEST_KEY}")
endif()
foreach(pattern ${test_patterns})
  strings_of("${lib}" "${pattern}" found)
  if(found)
    message(FATAL_ERROR "the installed module holds a test setting (${pattern}): ${found}")
  endif()
  if(TEST_MODULE)
    strings_of("${TEST_MODULE}" "${pattern}" found)
    if(NOT found)
      message(FATAL_ERROR "the tests' module ${TEST_MODULE} does not hold ${pattern}: the scan is blind")
    endif()
  endif()
endforeach()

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
message(STATUS "install tree complete: release settings only, stripped, needs ${needed}, and it loads, by --plugin and through its VDF files")
