# Installs the build into PREFIX and checks the tree: a 64-bit tree installs only when asked to; the
# stripped release module with a debug link, its debug information beside it, the one VDF file of
# Counter-Strike: Source, the sample configuration, and the licences and versions of what is linked in;
# the module holds the release settings and nothing of the tests' (no loopback address, not the test
# signing key), needs only glibc (2.17 on) and the engine's libtier0, and names no library search path;
# tesmar-sim loads it, named on its command line and found through its VDF file as a server finds it, once.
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
set(licences "${PREFIX}/addons/tesmar_licences")
foreach(file ${lib} ${PREFIX}/addons/.debug/tesmar_i486.so.debug ${PREFIX}/addons/tesmar_css.vdf
             ${PREFIX}/cfg/tesmar.cfg ${licences}/MANIFEST.txt ${licences}/libcurl.txt ${licences}/mbedtls.txt
             ${licences}/c-ares.txt ${licences}/libsodium.txt)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()
# One VDF: the engine loads every addons/*.vdf, and each further one naming the module is a failed load.
file(GLOB vdfs RELATIVE "${PREFIX}/addons" "${PREFIX}/addons/*.vdf")
if(NOT vdfs STREQUAL "tesmar_css.vdf")
  message(FATAL_ERROR "the tree installs the VDF files ${vdfs}; a server loads the module once, through tesmar_css.vdf")
endif()
# The manifest names a version for every library linked in, and each licence text is the real one.
file(READ "${licences}/MANIFEST.txt" manifest)
foreach(line "libcurl [0-9][^:]*: the curl licence" "mbedTLS [0-9][^:]*: Apache-2.0" "c-ares [0-9][^:]*: MIT"
             "libsodium [0-9][^:]*: ISC")
  if(NOT manifest MATCHES "${line}")
    message(FATAL_ERROR "the manifest has no line \"${line}\":\n${manifest}")
  endif()
endforeach()
foreach(text "libcurl.txt|COPYRIGHT AND PERMISSION NOTICE" "mbedtls.txt|Apache License" "c-ares.txt|Permission to use, copy, modify"
             "libsodium.txt|ISC License")
  string(REPLACE "|" ";" text "${text}")
  list(GET text 0 name)
  list(GET text 1 words)
  file(READ "${licences}/${name}" content)
  if(NOT content MATCHES "${words}")
    message(FATAL_ERROR "${licences}/${name} is not the licence it names (no \"${words}\")")
  endif()
endforeach()
if(NOT SANITIZED AND NOT manifest MATCHES "GCC C\\+\\+ runtime")
  message(FATAL_ERROR "the manifest does not name the C++ runtime linked into the module:\n${manifest}")
endif()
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

# What a game host needs to load the module: glibc from 2.17 on and the engine's libtier0, nothing else.
# No installed file names a library search path.
set(MODULE "${lib}")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckModule.cmake")
foreach(file ${installed})
  execute_process(COMMAND ${READELF} -d "${PREFIX}/${file}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
    message(FATAL_ERROR "${file} carries a library search path: ${CMAKE_MATCH_0}")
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
if(out MATCHES "Multiple loads detected|Failed to load plugin")
  message(FATAL_ERROR "the installed tree loads the module more than once:\n${out}")
endif()
# What loaded is the installed module, not a development copy put in its place.
execute_process(COMMAND ${READELF} -S "${lib}" OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.symtab")
  message(FATAL_ERROR "tesmar-sim replaced the installed library instead of loading it:\n${out}")
endif()
message(STATUS "install tree complete: release settings only, stripped, needs ${needed}, and it loads, by --plugin and through its VDF files")
