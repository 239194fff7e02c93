# The module's own libcurl, wolfSSL, c-ares and libsodium: static, position-independent, built for the
# module alone from Debian's source packages, so that the module needs nothing a bare game host lacks.
# libcurl speaks HTTP and HTTPS only (no compression, IDN, HTTP/2, SSH, LDAP, ...) over wolfSSL, built as a
# TLS 1.2 and 1.3 client and nothing more, and resolves host names with c-ares. The module digests its own
# file at every load, so every kilobyte linked into it costs every load: wolfSSL and the size-minded flags
# keep the module small (a static OpenSSL alone made 3.9 MB of it).
#
# scripts/setup.sh fetches the sources (`apt-get source`) into ${TESMAR_DEPS_DIR}/src. The built libraries
# are kept in ${TESMAR_DEPS_DIR}/built/<architecture>/<key>, the key covering the source versions, the
# compiler, the flags and this recipe, so every build tree of the same kind (default, asan, a second
# clone, CI) shares one build and a repeat build costs nothing.
#
# Defines the imported static libraries TESMAR_DEPS_CURL (libcurl, with wolfSSL and c-ares) and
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
tesmar_debian_source(wolfssl wolfssl_source wolfssl_version)

set(deps_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT deps_arch)
  set(deps_arch "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SIZEOF_VOID_P}")
endif()
# Sections per function and datum, so that the module's --gc-sections drops what it never calls. libcurl,
# wolfSSL and c-ares are built for size: they run a few times an hour, while their bytes are digested at
# every load. libsodium keeps -O2: its SHA-512 digests every downloaded update in the frame.
# No unwind tables in the module: this C code is never unwound through (an exception escaping one of the
# module's callbacks ends the server with or without them), and they would be a tenth of the module. -g1
# puts the frame information into the debug file instead, so a debugger still walks these frames.
set(deps_section_flags "${CMAKE_C_FLAGS} -fPIC -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables \
-fno-unwind-tables -g1")
set(deps_cflags "${deps_section_flags} -O2")
set(deps_small_cflags "${deps_section_flags} -Os")

# wolfSSL as a TLS 1.2 and 1.3 client: ECDHE (the NIST curves and X25519), RSA (PKCS#1 and PSS) and ECDSA
# certificates, AES-GCM, AES-CBC and ChaCha20-Poly1305, SNI, extended master secret. Left out: TLS 1.1 and
# older (and the MD5 only they need), the server side, DTLS, PSK, 3DES, RC4, and finite-field DHE, which
# servers offer beside ECDHE, not in its place. The defines that CMake does not offer go to libcurl too,
# which must see wolfSSL's headers as wolfSSL was built: IP addresses in subjectAltName (for peers named
# by address), alternative chains (a chain that reaches a trusted root through a cross-signed
# intermediate, as OpenSSL accepts it), the getrandom() system call for seeds (no /dev/urandom needed),
# the OpenSSL names libcurl's glue uses, without wolfSSL's much larger OpenSSL layer, and the sizes of the
# integer types wolfSSL's build measured (its math types depend on them).
set(wolfssl_defines "-DNO_WOLFSSL_SERVER -DOPENSSL_EXTRA_X509_SMALL -DWOLFSSL_IP_ALT_NAME -DWOLFSSL_ALT_CERT_CHAINS \
-DWOLFSSL_GETRANDOM -DSIZEOF_LONG=${CMAKE_SIZEOF_VOID_P} -DSIZEOF_LONG_LONG=8")
set(wolfssl_options
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib
    -DWOLFSSL_BUILD_OUT_OF_TREE=yes -DWOLFSSL_EXAMPLES=no -DWOLFSSL_CRYPT_TESTS=no -DWOLFSSL_TLS13=yes
    -DWOLFSSL_OLD_TLS=no -DWOLFSSL_DTLS=no -DWOLFSSL_SNI=yes -DWOLFSSL_SUPPORTED_CURVES=yes -DWOLFSSL_ECC=yes
    -DWOLFSSL_CURVE25519=yes -DWOLFSSL_DH=no -DWOLFSSL_RSA=yes -DWOLFSSL_RSA_PSS=yes -DWOLFSSL_AESGCM=yes
    -DWOLFSSL_CHACHA=yes -DWOLFSSL_POLY1305=yes -DWOLFSSL_SHA384=yes -DWOLFSSL_SHA512=yes -DWOLFSSL_SHA3=no
    -DWOLFSSL_SHA224=no -DWOLFSSL_DES3=no -DWOLFSSL_MD5=no -DWOLFSSL_PKCS12=no -DWOLFSSL_SYS_CA_CERTS=no)

# HTTP and HTTPS only. libcurl has no CA store of its own: every transfer names the host's (CaStore).
# Host names are resolved by c-ares, polled with the transfer: a transfer never waits for DNS in a frame,
# and no resolver thread outlives a transfer, so the module can be unloaded at any time.
set(curl_options
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=OFF
    -DCURL_USE_WOLFSSL=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none
    -DCURL_CA_PATH=none -DENABLE_ARES=ON -DENABLE_THREADED_RESOLVER=OFF -DENABLE_UNIX_SOCKETS=OFF
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON
    -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_DOH=ON
    -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_VERBOSE_STRINGS=ON)
set(cares_options -DCMAKE_BUILD_TYPE=MinSizeRel -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_STATIC_PIC=ON
                  -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF -DCMAKE_INSTALL_LIBDIR=lib)
set(sodium_options --disable-shared --enable-static --with-pic --enable-minimal --disable-dependency-tracking)

set(curl_patch "${CMAKE_CURRENT_LIST_DIR}/curl-wolfssl.patch")
file(READ "${CMAKE_CURRENT_LIST_FILE}" recipe_text)
file(READ "${curl_patch}" patch_text)
string(SHA256 deps_key "${curl_version};${sodium_version};${cares_version};${wolfssl_version};\
${CMAKE_C_COMPILER_ID};${CMAKE_C_COMPILER_VERSION};${deps_cflags};${recipe_text};${patch_text}")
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
  message(STATUS "Building the module's static libcurl ${curl_version}, wolfSSL ${wolfssl_version}, c-ares "
                 "${cares_version} and libsodium ${sodium_version} for ${deps_arch}, once, into ${TESMAR_DEPS_PREFIX}")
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
  set(cmake_common -G Ninja ${toolchain_option} "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
                   "-DCMAKE_INSTALL_PREFIX=${staging}")
  # GCC 12 warns falsely in wolfSSL's constant-time HMAC; its build makes warnings errors. wolfSSL picks its
  # x86-64 code by the processor CMake names, which the 32-bit toolchain (no cross build) leaves at the
  # host's: the 32-bit build names it.
  set(wolfssl_processor)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(wolfssl_processor -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=i686)
  endif()
  tesmar_deps_step("wolfSSL configure" "${work}/wolfssl-configure.log" ${CMAKE_COMMAND} -S "${wolfssl_source}"
                   -B "${work}/wolfssl" ${cmake_common} ${wolfssl_processor}
                   "-DCMAKE_C_FLAGS=${deps_small_cflags} ${wolfssl_defines} -Wno-error" ${wolfssl_options})
  tesmar_deps_step("wolfSSL build" "${work}/wolfssl-build.log" ${CMAKE_COMMAND} --build "${work}/wolfssl" -j ${cores})
  tesmar_deps_step("wolfSSL install" "${work}/wolfssl-install.log" ${CMAKE_COMMAND} --install "${work}/wolfssl")
  tesmar_deps_step("c-ares configure" "${work}/cares-configure.log" ${CMAKE_COMMAND} -S "${cares_source}"
                   -B "${work}/cares" ${cmake_common} "-DCMAKE_C_FLAGS=${deps_small_cflags}" ${cares_options})
  tesmar_deps_step("c-ares build" "${work}/cares-build.log" ${CMAKE_COMMAND} --build "${work}/cares" -j ${cores})
  tesmar_deps_step("c-ares install" "${work}/cares-install.log" ${CMAKE_COMMAND} --install "${work}/cares")
  # A copy of libcurl's source with the module's changes to its wolfSSL glue (see the patch).
  set(curl_copy "${work}/curl-source")
  file(COPY "${curl_source}/" DESTINATION "${curl_copy}" PATTERN "tests" EXCLUDE PATTERN "docs" EXCLUDE)
  tesmar_deps_step("libcurl patch" "${work}/curl-patch.log" patch -p1 -d "${curl_copy}" -i "${curl_patch}")
  tesmar_deps_step("libcurl configure" "${work}/curl-configure.log" ${CMAKE_COMMAND} -S "${curl_copy}"
                   -B "${work}/curl" ${cmake_common} "-DCMAKE_C_FLAGS=${deps_small_cflags} ${wolfssl_defines}"
                   ${curl_options} "-DWolfSSL_INCLUDE_DIR=${staging}/include"
                   "-DWolfSSL_LIBRARY=${staging}/lib/libwolfssl.a" "-DCARES_INCLUDE_DIR=${staging}/include"
                   "-DCARES_LIBRARY=${staging}/lib/libcares.a")
  tesmar_deps_step("libcurl build" "${work}/curl-build.log" ${CMAKE_COMMAND} --build "${work}/curl" -j ${cores})
  tesmar_deps_step("libcurl install" "${work}/curl-install.log" ${CMAKE_COMMAND} --install "${work}/curl")

  file(WRITE "${staging}/.complete"
       "curl ${curl_version}\nwolfssl ${wolfssl_version}\nc-ares ${cares_version}\nlibsodium ${sodium_version}\n")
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
             "${TESMAR_DEPS_PREFIX}/lib/libcares.a;${TESMAR_DEPS_PREFIX}/lib/libwolfssl.a;Threads::Threads")
