# The module's own libcurl, mbedTLS, c-ares and libsodium: static, position-independent, built for the
# module alone from Debian's source packages, so that the module needs nothing a bare game host lacks.
# libcurl speaks HTTP and HTTPS only (no compression, IDN, HTTP/2, SSH, LDAP, ...) over mbedTLS, built as a
# TLS 1.2 client and nothing more (cmake/mbedtls_config.h), and resolves host names with c-ares. The module
# digests its own file at every load, so every kilobyte linked into it costs every load: a small TLS
# library and the size-minded flags keep the module small (a static OpenSSL alone made 3.9 MB of it).
# Licences of what is linked: libcurl MIT-style, mbedTLS Apache-2.0, c-ares MIT, libsodium ISC; none of
# them reaches beyond its own files.
#
# scripts/setup.sh fetches the sources (`apt-get source`) into ${TESMAR_DEPS_DIR}/src. The built libraries
# are kept in ${TESMAR_DEPS_DIR}/built/<architecture>/<key>, the key covering the source versions, the
# compiler, the flags and this recipe, so every build tree of the same kind (default, asan, a second
# clone, CI) shares one build and a repeat build costs nothing.
#
# Defines the imported static libraries TESMAR_DEPS_CURL (libcurl, with mbedTLS and c-ares) and
# TESMAR_DEPS_SODIUM.

if(DEFINED ENV{TESMAR_DEPS_DIR})
  set(deps_default "$ENV{TESMAR_DEPS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(deps_default "$ENV{XDG_CACHE_HOME}/tesmar-deps")
else()
  set(deps_default "$ENV{HOME}/.cache/tesmar-deps")
endif()
set(TESMAR_DEPS_DIR "${deps_default}" CACHE PATH "Where the module's static dependencies are fetched and built")

find_package(Threads REQUIRED)

# The newest unpacked Debian source of a package: <dir>/src/<package>_<version>/<package>-<upstream>/.
function(tesmar_debian_source package out_dir out_version)
  file(GLOB stamps "${TESMAR_DEPS_DIR}/src/${package}_*/.unpacked")
  if(NOT stamps)
    message(FATAL_ERROR "No Debian source of ${package} in ${TESMAR_DEPS_DIR}/src: run scripts/setup.sh, which "
                        "fetches it with apt-get source")
  endif()
  list(SORT stamps COMPARE NATURAL)
  list(GET stamps -1 stamp)
  get_filename_component(version_dir "${stamp}" DIRECTORY)
  get_filename_component(version_name "${version_dir}" NAME)
  string(REPLACE "${package}_" "" version "${version_name}")
  file(GLOB source LIST_DIRECTORIES true "${version_dir}/${package}-*")
  list(FILTER source EXCLUDE REGEX "\\.(tar\\..*|dsc|asc)$")
  if(NOT source)
    message(FATAL_ERROR "${version_dir} holds no unpacked ${package} source: run scripts/setup.sh")
  endif()
  list(GET source 0 source)
  set(${out_dir} "${source}" PARENT_SCOPE)
  set(${out_version} "${version}" PARENT_SCOPE)
endfunction()

tesmar_debian_source(curl curl_source curl_version)
tesmar_debian_source(libsodium sodium_source sodium_version)
tesmar_debian_source(c-ares cares_source cares_version)
tesmar_debian_source(mbedtls mbedtls_source mbedtls_version)

set(deps_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT deps_arch)
  set(deps_arch "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SIZEOF_VOID_P}")
endif()
# Sections per function and datum, so that the module's --gc-sections drops what it never calls. libcurl,
# mbedTLS and c-ares are built for size: they run a few times an hour, while their bytes are digested at
# every load. libsodium keeps -O2: its SHA-512 digests every downloaded update in the frame.
# No unwind tables in the module: this C code is never unwound through (an exception escaping one of the
# module's callbacks ends the server with or without them), and they would be a tenth of the module. -g1
# puts the frame information into the debug file instead, so a debugger still walks these frames.
set(deps_section_flags "${CMAKE_C_FLAGS} -fPIC -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables \
-fno-unwind-tables -g1")
set(deps_cflags "${deps_section_flags} -O2")
set(deps_small_cflags "${deps_section_flags} -Os")

set(curl_patch "${CMAKE_CURRENT_LIST_DIR}/curl-mbedtls.patch")
set(mbedtls_patch "${CMAKE_CURRENT_LIST_DIR}/mbedtls.patch")
set(mbedtls_config "${CMAKE_CURRENT_LIST_DIR}/mbedtls_config.h")
set(deps_build_script "${CMAKE_CURRENT_LIST_DIR}/StaticDepsBuild.cmake")
set(recipe_text)
foreach(recipe_file "${CMAKE_CURRENT_LIST_FILE}" "${deps_build_script}" "${curl_patch}" "${mbedtls_patch}"
        "${mbedtls_config}")
  file(READ "${recipe_file}" recipe_part)
  string(APPEND recipe_text "${recipe_part}")
endforeach()
# The module's patches and the sources they apply to (<source>|<patch>), for the test of the patch step.
set_property(GLOBAL PROPERTY TESMAR_DEPS_PATCHES "${mbedtls_source}|${mbedtls_patch}" "${curl_source}|${curl_patch}")
string(SHA256 deps_key "${curl_version};${sodium_version};${cares_version};${mbedtls_version};\
${CMAKE_C_COMPILER_ID};${CMAKE_C_COMPILER_VERSION};${deps_cflags};${recipe_text}")
string(SUBSTRING "${deps_key}" 0 16 deps_key)
set(TESMAR_DEPS_PREFIX "${TESMAR_DEPS_DIR}/built/${deps_arch}/curl_${curl_version}-sodium_${sodium_version}-${deps_key}")

if(NOT EXISTS "${TESMAR_DEPS_PREFIX}/.complete")
  message(STATUS "Building the module's static libcurl ${curl_version}, mbedTLS ${mbedtls_version}, c-ares "
                 "${cares_version} and libsodium ${sodium_version} for ${deps_arch}, once, into ${TESMAR_DEPS_PREFIX}")
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  string(RANDOM LENGTH 8 token)
  set(work "${CMAKE_BINARY_DIR}/static-deps")
  # Built aside and renamed into place when complete: another build tree building the same key at the
  # same moment never sees half a prefix.
  set(staging "${TESMAR_DEPS_PREFIX}.partial-${token}")
  file(REMOVE_RECURSE "${work}" "${staging}")
  file(MAKE_DIRECTORY "${work}")

  # libsodium's autotools build runs mostly on one core: it runs beside the others. Each part writes its
  # steps' logs into the work directory; a part that fails says which step and where its logs are.
  set(part_arguments
      "-DWORK=${work}" "-DSTAGING=${staging}" "-DCORES=${cores}" "-DC_COMPILER=${CMAKE_C_COMPILER}"
      "-DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" "-DPOINTER_SIZE=${CMAKE_SIZEOF_VOID_P}" "-DCFLAGS=${deps_cflags}"
      "-DSMALL_CFLAGS=${deps_small_cflags}" "-DSODIUM_SOURCE=${sodium_source}" "-DCARES_SOURCE=${cares_source}"
      "-DMBEDTLS_SOURCE=${mbedtls_source}" "-DMBEDTLS_PATCH=${mbedtls_patch}" "-DMBEDTLS_CONFIG=${mbedtls_config}"
      "-DCURL_SOURCE=${curl_source}" "-DCURL_PATCH=${curl_patch}")
  # The commands of one execute_process run at the same time (as a pipeline; neither reads the other).
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DPART=sodium ${part_arguments} -P "${deps_build_script}"
    COMMAND ${CMAKE_COMMAND} -DPART=network ${part_arguments} -P "${deps_build_script}"
    RESULTS_VARIABLE part_results
    OUTPUT_QUIET
    ERROR_VARIABLE part_errors)
  foreach(part_result ${part_results})
    if(NOT part_result EQUAL 0)
      message(FATAL_ERROR "${part_errors}")
    endif()
  endforeach()

  file(WRITE "${staging}/.complete"
       "curl ${curl_version}\nmbedtls ${mbedtls_version}\nc-ares ${cares_version}\nlibsodium ${sodium_version}\n")
  # rename(2) never replaces a directory that has files in it.
  file(RENAME "${staging}" "${TESMAR_DEPS_PREFIX}" RESULT rename_result)
  if(NOT rename_result EQUAL 0)
    if(NOT EXISTS "${TESMAR_DEPS_PREFIX}/.complete")
      message(FATAL_ERROR "Cannot move ${staging} to ${TESMAR_DEPS_PREFIX}: ${rename_result}")
    endif()
    # Another build finished the same key first: its copy is as good.
    file(REMOVE_RECURSE "${staging}")
  endif()
  file(REMOVE_RECURSE "${work}")
endif()

add_library(TESMAR_DEPS_SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(TESMAR_DEPS_SODIUM PROPERTIES IMPORTED_LOCATION "${TESMAR_DEPS_PREFIX}/lib/libsodium.a"
                                                    INTERFACE_INCLUDE_DIRECTORIES "${TESMAR_DEPS_PREFIX}/include")
add_library(TESMAR_DEPS_CURL STATIC IMPORTED GLOBAL)
set_target_properties(
  TESMAR_DEPS_CURL
  PROPERTIES IMPORTED_LOCATION "${TESMAR_DEPS_PREFIX}/lib/libcurl.a"
             INTERFACE_INCLUDE_DIRECTORIES "${TESMAR_DEPS_PREFIX}/include"
             INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
             INTERFACE_LINK_LIBRARIES
             "${TESMAR_DEPS_PREFIX}/lib/libcares.a;${TESMAR_DEPS_PREFIX}/lib/libmbedtls.a;\
${TESMAR_DEPS_PREFIX}/lib/libmbedx509.a;${TESMAR_DEPS_PREFIX}/lib/libmbedcrypto.a;Threads::Threads")
