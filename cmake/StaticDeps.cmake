# The module's own libcurl, c-ares and libsodium: static, position-independent, built for the module alone
# from Debian's source packages, so that the module needs nothing a bare game host lacks. libcurl speaks
# HTTP and HTTPS only (no compression, IDN, HTTP/2, SSH, LDAP, ...) over Debian's static OpenSSL, whose
# archives are position-independent and need nothing beyond glibc, and resolves host names with c-ares.
# Debian's libsodium.a and the 32-bit libcares.a are not position-independent, hence the rebuilds.
#
# scripts/setup.sh fetches the sources (`apt-get source`) into ${TESMAR_DEPS_DIR}/src. The built libraries
# are kept in ${TESMAR_DEPS_DIR}/built/<architecture>/<key>, the key covering the source versions, the
# compiler, the flags and this recipe, so every build tree of the same kind (default, asan, a second
# clone, CI) shares one build and a repeat build costs nothing.
#
# Defines the imported static libraries TESMAR_DEPS_CURL (libcurl, with OpenSSL), TESMAR_DEPS_SODIUM and
# TESMAR_DEPS_OPENSSL.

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

# Debian's static OpenSSL of the target architecture (libssl-dev, or libssl-dev:i386 for the 32-bit build).
find_library(TESMAR_LIBSSL_STATIC NAMES libssl.a NO_CACHE)
find_library(TESMAR_LIBCRYPTO_STATIC NAMES libcrypto.a NO_CACHE)
find_path(TESMAR_OPENSSL_INCLUDE openssl/ssl.h NO_CACHE)
if(NOT TESMAR_LIBSSL_STATIC OR NOT TESMAR_LIBCRYPTO_STATIC OR NOT TESMAR_OPENSSL_INCLUDE)
  message(FATAL_ERROR "Debian's static OpenSSL is missing (libssl-dev of this architecture): run scripts/setup.sh "
                      "(and scripts/setup-i686.sh for the 32-bit build)")
endif()
file(SHA256 "${TESMAR_LIBCRYPTO_STATIC}" openssl_identity)

set(deps_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT deps_arch)
  set(deps_arch "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SIZEOF_VOID_P}")
endif()
set(deps_cflags "${CMAKE_C_FLAGS} -O2 -fPIC -ffunction-sections -fdata-sections")

# HTTP and HTTPS only; the CA store is OpenSSL's default (the host's /usr/lib/ssl/certs and cert.pem, or
# SSL_CERT_DIR and SSL_CERT_FILE), as any OpenSSL client of the host verifies its peers. Host names are
# resolved by c-ares, polled with the transfer: a transfer never waits for DNS in a frame, and no resolver
# thread outlives a transfer, so the module can be unloaded at any time.
set(curl_options
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    -DCURL_CA_FALLBACK=ON -DENABLE_ARES=ON -DENABLE_THREADED_RESOLVER=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_COOKIES=ON
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_MIME=ON
    -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_PROGRESS_METER=ON)
set(cares_options -DCMAKE_BUILD_TYPE=Release -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_STATIC_PIC=ON
                  -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF -DCMAKE_INSTALL_LIBDIR=lib)
set(sodium_options --disable-shared --enable-static --with-pic --enable-minimal --disable-dependency-tracking)

file(READ "${CMAKE_CURRENT_LIST_FILE}" recipe_text)
string(SHA256 deps_key "${curl_version};${sodium_version};${cares_version};${CMAKE_C_COMPILER_ID};\
${CMAKE_C_COMPILER_VERSION};${deps_cflags};${openssl_identity};${recipe_text}")
string(SUBSTRING "${deps_key}" 0 16 deps_key)
set(TESMAR_DEPS_PREFIX "${TESMAR_DEPS_DIR}/built/${deps_arch}/curl_${curl_version}-sodium_${sodium_version}-${deps_key}")

# Runs one step of the dependency build; its output goes to a log that a failure points at.
function(tesmar_deps_step name log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE "${log}" ERROR_FILE "${log}.err")
  if(NOT result EQUAL 0)
    file(READ "${log}.err" errors LIMIT 4000)
    message(FATAL_ERROR "Building the module's dependencies failed at '${name}' (${result}); logs: ${log} and "
                        "${log}.err\n${errors}")
  endif()
endfunction()

if(NOT EXISTS "${TESMAR_DEPS_PREFIX}/.complete")
  message(STATUS "Building the module's static libcurl ${curl_version}, c-ares ${cares_version} and libsodium "
                 "${sodium_version} for ${deps_arch}, once, into ${TESMAR_DEPS_PREFIX}")
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  string(RANDOM LENGTH 8 token)
  set(work "${CMAKE_BINARY_DIR}/static-deps")
  # Built aside and renamed into place when complete: another build tree building the same key at the
  # same moment never sees half a prefix.
  set(staging "${TESMAR_DEPS_PREFIX}.partial-${token}")
  file(REMOVE_RECURSE "${work}" "${staging}")
  file(MAKE_DIRECTORY "${work}")

  # libsodium: Debian's source carries no configure script; autoreconf makes it in a copy of the source.
  file(COPY "${sodium_source}/" DESTINATION "${work}/sodium")
  tesmar_deps_step("libsodium autoreconf" "${work}/sodium-autoreconf.log" autoreconf -fi "${work}/sodium")
  set(host_option)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(host_option --host=i686-pc-linux-gnu --build=x86_64-pc-linux-gnu)
  endif()
  tesmar_deps_step("libsodium configure" "${work}/sodium-configure.log" ${CMAKE_COMMAND} -E chdir "${work}/sodium"
                   ./configure --prefix=${staging} ${host_option} ${sodium_options} "CC=${CMAKE_C_COMPILER}"
                   "CFLAGS=${deps_cflags}")
  tesmar_deps_step("libsodium build" "${work}/sodium-build.log" make -C "${work}/sodium" -j${cores} install)

  set(toolchain_option)
  if(CMAKE_TOOLCHAIN_FILE)
    set(toolchain_option "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
  endif()
  set(cmake_common -G Ninja ${toolchain_option} "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}" "-DCMAKE_C_FLAGS=${deps_cflags}"
                   "-DCMAKE_INSTALL_PREFIX=${staging}")
  tesmar_deps_step("c-ares configure" "${work}/cares-configure.log" ${CMAKE_COMMAND} -S "${cares_source}"
                   -B "${work}/cares" ${cmake_common} ${cares_options})
  tesmar_deps_step("c-ares build" "${work}/cares-build.log" ${CMAKE_COMMAND} --build "${work}/cares" -j ${cores})
  tesmar_deps_step("c-ares install" "${work}/cares-install.log" ${CMAKE_COMMAND} --install "${work}/cares")
  tesmar_deps_step("libcurl configure" "${work}/curl-configure.log" ${CMAKE_COMMAND} -S "${curl_source}"
                   -B "${work}/curl" ${cmake_common} ${curl_options}
                   "-DOPENSSL_INCLUDE_DIR=${TESMAR_OPENSSL_INCLUDE}" "-DOPENSSL_SSL_LIBRARY=${TESMAR_LIBSSL_STATIC}"
                   "-DOPENSSL_CRYPTO_LIBRARY=${TESMAR_LIBCRYPTO_STATIC}" "-DCARES_INCLUDE_DIR=${staging}/include"
                   "-DCARES_LIBRARY=${staging}/lib/libcares.a")
  tesmar_deps_step("libcurl build" "${work}/curl-build.log" ${CMAKE_COMMAND} --build "${work}/curl" -j ${cores})
  tesmar_deps_step("libcurl install" "${work}/curl-install.log" ${CMAKE_COMMAND} --install "${work}/curl")

  file(WRITE "${staging}/.complete"
       "curl ${curl_version}\nc-ares ${cares_version}\nlibsodium ${sodium_version}\nflags ${deps_cflags}\n")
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

add_library(TESMAR_DEPS_OPENSSL INTERFACE IMPORTED GLOBAL)
set_target_properties(
  TESMAR_DEPS_OPENSSL PROPERTIES INTERFACE_LINK_LIBRARIES
                                 "${TESMAR_LIBSSL_STATIC};${TESMAR_LIBCRYPTO_STATIC};${CMAKE_DL_LIBS};Threads::Threads")
add_library(TESMAR_DEPS_SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(TESMAR_DEPS_SODIUM PROPERTIES IMPORTED_LOCATION "${TESMAR_DEPS_PREFIX}/lib/libsodium.a"
                                                    INTERFACE_INCLUDE_DIRECTORIES "${TESMAR_DEPS_PREFIX}/include")
add_library(TESMAR_DEPS_CURL STATIC IMPORTED GLOBAL)
set_target_properties(
  TESMAR_DEPS_CURL
  PROPERTIES IMPORTED_LOCATION "${TESMAR_DEPS_PREFIX}/lib/libcurl.a"
             INTERFACE_INCLUDE_DIRECTORIES "${TESMAR_DEPS_PREFIX}/include"
             INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
             INTERFACE_LINK_LIBRARIES "${TESMAR_DEPS_PREFIX}/lib/libcares.a;TESMAR_DEPS_OPENSSL")
