# The licence texts of what is linked into the module, and a manifest of their versions, for the release
# tree (addons/tesmar_licences/): an admin or a league can see what the module carries and under which
# terms, without the build machine. Included after StaticDeps.cmake, whose Debian sources hold the texts.
# Sets TESMAR_LICENCES_DIR, the directory to install.
set(TESMAR_LICENCES_DIR "${CMAKE_BINARY_DIR}/licences")

function(tesmar_licence_text name source_file)
  if(NOT EXISTS "${source_file}")
    message(FATAL_ERROR "The licence of ${name} is not at ${source_file}: run scripts/setup.sh")
  endif()
  configure_file("${source_file}" "${TESMAR_LICENCES_DIR}/${name}.txt" COPYONLY)
endfunction()

tesmar_licence_text(libcurl "${curl_source}/COPYING")
tesmar_licence_text(mbedtls "${mbedtls_source}/LICENSE")
tesmar_licence_text(c-ares "${cares_source}/LICENSE.md")
tesmar_licence_text(libsodium "${sodium_source}/LICENSE")

# The C++ runtime and libgcc are GCC's, under the GPL version 3 with the GCC Runtime Library Exception,
# which lets a program compiled by GCC carry them under its own terms. Debian ships the exception's text
# in the copyright file of its GCC and the GPL in base-files.
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(gcc_copyright "/usr/share/doc/gcc-${gcc_major}-base/copyright")
set(gpl3 "/usr/share/common-licenses/GPL-3")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT EXISTS "${gcc_copyright}" OR NOT EXISTS "${gpl3}")
  # A clang build (the fuzz preset) links no GCC runtime into a module that ships.
  set(gcc_runtime_line)
else()
  file(READ "${gcc_copyright}" copyright)
  string(FIND "${copyright}" "GCC RUNTIME LIBRARY EXCEPTION" exception_start)
  string(FIND "${copyright}" "requirements of the license of GCC." exception_end)
  if(exception_start LESS 0 OR exception_end LESS exception_start)
    message(FATAL_ERROR "${gcc_copyright} does not hold the GCC Runtime Library Exception")
  endif()
  math(EXPR exception_length "${exception_end} - ${exception_start} + 35")
  string(SUBSTRING "${copyright}" ${exception_start} ${exception_length} exception)
  file(READ "${gpl3}" gpl3_text)
  file(CONFIGURE OUTPUT "${TESMAR_LICENCES_DIR}/gcc-runtime.txt" CONTENT
       "The GCC ${CMAKE_CXX_COMPILER_VERSION} C++ runtime (libstdc++) and libgcc linked into the module are \
under the GNU General Public License version 3 with the GCC Runtime Library Exception version 3.1. Both \
texts follow.\n\n@exception@\n\n\n@gpl3_text@" @ONLY)
  set(gcc_runtime_line "GCC C++ runtime (libstdc++, libgcc) ${CMAKE_CXX_COMPILER_VERSION}: GPL-3.0 with the GCC Runtime Library Exception 3.1; gcc-runtime.txt\n")
endif()

file(CONFIGURE OUTPUT "${TESMAR_LICENCES_DIR}/MANIFEST.txt" CONTENT
     "What is linked into addons/tesmar_i486.so: name, version (of the Debian source it was built from),
licence, and the file in this directory that holds the licence's text.

libcurl ${curl_version}: the curl licence (MIT-style); libcurl.txt
mbedTLS ${mbedtls_version}: Apache-2.0; mbedtls.txt
c-ares ${cares_version}: MIT; c-ares.txt
libsodium ${sodium_version}: ISC; libsodium.txt
${gcc_runtime_line}" @ONLY)
