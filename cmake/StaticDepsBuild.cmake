# One part of the build of the module's static dependencies (cmake/StaticDeps.cmake), in script mode:
#   cmake -DPART=sodium|network -DWORK=<dir> -DSTAGING=<prefix> -DCORES=<n> -DC_COMPILER=<cc>
#         -DTOOLCHAIN_FILE=<file or empty> -DPOINTER_SIZE=<4|8> -DCFLAGS=<flags> -DSMALL_CFLAGS=<flags>
#         -DSODIUM_SOURCE=... -DCARES_SOURCE=... -DWOLFSSL_SOURCE=... -DCURL_SOURCE=... -DCURL_PATCH=...
#         -P StaticDepsBuild.cmake
# "sodium" builds libsodium (autotools, mostly one core); "network" builds wolfSSL, c-ares and libcurl over
# them. The two run at once, each installing its own files into the staging prefix.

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
-DWOLFSSL_GETRANDOM -DSIZEOF_LONG=${POINTER_SIZE} -DSIZEOF_LONG_LONG=8")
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

# Runs one step of the dependency build; its output goes to a log that a failure points at.
function(tesmar_deps_step name log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE "${log}" ERROR_FILE "${log}.err")
  if(NOT result EQUAL 0)
    file(READ "${log}.err" errors LIMIT 4000)
    message(FATAL_ERROR "Building the module's dependencies failed at '${name}' (${result}); logs: ${log} and "
                        "${log}.err\n${errors}")
  endif()
endfunction()

if(PART STREQUAL "sodium")
  # libsodium: Debian's source carries no configure script; autoreconf makes it in a copy of the source.
  file(COPY "${SODIUM_SOURCE}/" DESTINATION "${WORK}/sodium")
  tesmar_deps_step("libsodium autoreconf" "${WORK}/sodium-autoreconf.log" autoreconf -fi "${WORK}/sodium")
  set(host_option)
  if(POINTER_SIZE EQUAL 4)
    set(host_option --host=i686-pc-linux-gnu --build=x86_64-pc-linux-gnu)
  endif()
  tesmar_deps_step("libsodium configure" "${WORK}/sodium-configure.log" ${CMAKE_COMMAND} -E chdir "${WORK}/sodium"
                   ./configure --prefix=${STAGING} ${host_option} ${sodium_options} "CC=${C_COMPILER}"
                   "CFLAGS=${CFLAGS}")
  tesmar_deps_step("libsodium build" "${WORK}/sodium-build.log" make -C "${WORK}/sodium" -j${CORES} install)
elseif(PART STREQUAL "network")
  set(toolchain_option)
  if(TOOLCHAIN_FILE)
    set(toolchain_option "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  endif()
  set(cmake_common -G Ninja ${toolchain_option} "-DCMAKE_C_COMPILER=${C_COMPILER}"
                   "-DCMAKE_INSTALL_PREFIX=${STAGING}")
  # GCC 12 warns falsely in wolfSSL's constant-time HMAC; its build makes warnings errors. wolfSSL picks its
  # x86-64 code by the processor CMake names, which the 32-bit toolchain (no cross build) leaves at the
  # host's: the 32-bit build names it.
  set(wolfssl_processor)
  if(POINTER_SIZE EQUAL 4)
    set(wolfssl_processor -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=i686)
  endif()
  tesmar_deps_step("wolfSSL configure" "${WORK}/wolfssl-configure.log" ${CMAKE_COMMAND} -S "${WOLFSSL_SOURCE}"
                   -B "${WORK}/wolfssl" ${cmake_common} ${wolfssl_processor}
                   "-DCMAKE_C_FLAGS=${SMALL_CFLAGS} ${wolfssl_defines} -Wno-error" ${wolfssl_options})
  tesmar_deps_step("wolfSSL build" "${WORK}/wolfssl-build.log" ${CMAKE_COMMAND} --build "${WORK}/wolfssl" -j ${CORES})
  tesmar_deps_step("wolfSSL install" "${WORK}/wolfssl-install.log" ${CMAKE_COMMAND} --install "${WORK}/wolfssl")
  tesmar_deps_step("c-ares configure" "${WORK}/cares-configure.log" ${CMAKE_COMMAND} -S "${CARES_SOURCE}"
                   -B "${WORK}/cares" ${cmake_common} "-DCMAKE_C_FLAGS=${SMALL_CFLAGS}" ${cares_options})
  tesmar_deps_step("c-ares build" "${WORK}/cares-build.log" ${CMAKE_COMMAND} --build "${WORK}/cares" -j ${CORES})
  tesmar_deps_step("c-ares install" "${WORK}/cares-install.log" ${CMAKE_COMMAND} --install "${WORK}/cares")
  # A copy of libcurl's source with the module's changes to its wolfSSL glue (see the patch).
  set(curl_copy "${WORK}/curl-source")
  file(COPY "${CURL_SOURCE}/" DESTINATION "${curl_copy}" PATTERN "tests" EXCLUDE PATTERN "docs" EXCLUDE)
  tesmar_deps_step("libcurl patch" "${WORK}/curl-patch.log" patch -p1 -d "${curl_copy}" -i "${CURL_PATCH}")
  tesmar_deps_step("libcurl configure" "${WORK}/curl-configure.log" ${CMAKE_COMMAND} -S "${curl_copy}"
                   -B "${WORK}/curl" ${cmake_common} "-DCMAKE_C_FLAGS=${SMALL_CFLAGS} ${wolfssl_defines}"
                   ${curl_options} "-DWolfSSL_INCLUDE_DIR=${STAGING}/include"
                   "-DWolfSSL_LIBRARY=${STAGING}/lib/libwolfssl.a" "-DCARES_INCLUDE_DIR=${STAGING}/include"
                   "-DCARES_LIBRARY=${STAGING}/lib/libcares.a")
  tesmar_deps_step("libcurl build" "${WORK}/curl-build.log" ${CMAKE_COMMAND} --build "${WORK}/curl" -j ${CORES})
  tesmar_deps_step("libcurl install" "${WORK}/curl-install.log" ${CMAKE_COMMAND} --install "${WORK}/curl")
else()
  message(FATAL_ERROR "StaticDepsBuild.cmake: unknown PART '${PART}'")
endif()
