# One part of the build of the module's static dependencies (cmake/StaticDeps.cmake), in script mode:
#   cmake -DPART=sodium|network|patch -DWORK=<dir> -DSTAGING=<prefix> -DCORES=<n> -DC_COMPILER=<cc>
#         -DTOOLCHAIN_FILE=<file or empty> -DPOINTER_SIZE=<4|8> -DCFLAGS=<flags> -DSMALL_CFLAGS=<flags>
#         -DSODIUM_SOURCE=... -DCARES_SOURCE=... -DMBEDTLS_SOURCE=... -DMBEDTLS_PATCH=... -DMBEDTLS_CONFIG=...
#         -DCURL_SOURCE=... -DCURL_PATCH=... [-DSOURCE=<dir> -DPATCH=<file>]
#         -P StaticDepsBuild.cmake
# "sodium" builds libsodium (autotools, mostly one core); "network" builds mbedTLS, c-ares and libcurl over
# them. The two run at once, each installing its own files into the staging prefix. "patch" applies
# PATCH to SOURCE as the build does, and nothing else (the tests check the patches through it).

# mbedTLS as a TLS 1.2 client: what it does and leaves out is its configuration (cmake/mbedtls_config.h),
# which replaces the library's own config.h in a copy of its source, so that libcurl, built against the
# installed headers, sees the library as it was built. The copy also gets the module's changes to its host
# name check and its PEM decoding (cmake/mbedtls.patch).
set(mbedtls_options
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib
    -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF
    -DMBEDTLS_FATAL_WARNINGS=OFF -DINSTALL_MBEDTLS_HEADERS=ON)

# HTTP and HTTPS only. libcurl has no CA store of its own: every transfer names the host's (CaStore).
# Host names are resolved by c-ares, polled with the transfer: a transfer never waits for DNS in a frame,
# and no resolver thread outlives a transfer, so the module can be unloaded at any time.
set(curl_options
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=OFF
    -DCURL_USE_MBEDTLS=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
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

# Applies one of the module's patches to a copy of a Debian source. The patches are written against the
# exact sources: a hunk whose context differs in the slightest (another Debian revision) fails the build
# instead of landing with fuzz where it may mean something else, and nothing asks on a terminal.
function(tesmar_deps_patch name directory patch_file log)
  tesmar_deps_step("${name}" "${log}" patch --batch --forward --fuzz=0 -p1 -d "${directory}" -i "${patch_file}")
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
  set(mbedtls_copy "${WORK}/mbedtls-source")
  file(COPY "${MBEDTLS_SOURCE}/" DESTINATION "${mbedtls_copy}" PATTERN "tests" EXCLUDE PATTERN "programs" EXCLUDE
       PATTERN "docs" EXCLUDE PATTERN "debian" EXCLUDE)
  file(COPY_FILE "${MBEDTLS_CONFIG}" "${mbedtls_copy}/include/mbedtls/config.h")
  tesmar_deps_patch("mbedTLS patch" "${mbedtls_copy}" "${MBEDTLS_PATCH}" "${WORK}/mbedtls-patch.log")
  tesmar_deps_step("mbedTLS configure" "${WORK}/mbedtls-configure.log" ${CMAKE_COMMAND} -S "${mbedtls_copy}"
                   -B "${WORK}/mbedtls" ${cmake_common} "-DCMAKE_C_FLAGS=${SMALL_CFLAGS}" ${mbedtls_options})
  tesmar_deps_step("mbedTLS build" "${WORK}/mbedtls-build.log" ${CMAKE_COMMAND} --build "${WORK}/mbedtls" -j ${CORES})
  tesmar_deps_step("mbedTLS install" "${WORK}/mbedtls-install.log" ${CMAKE_COMMAND} --install "${WORK}/mbedtls")
  tesmar_deps_step("c-ares configure" "${WORK}/cares-configure.log" ${CMAKE_COMMAND} -S "${CARES_SOURCE}"
                   -B "${WORK}/cares" ${cmake_common} "-DCMAKE_C_FLAGS=${SMALL_CFLAGS}" ${cares_options})
  tesmar_deps_step("c-ares build" "${WORK}/cares-build.log" ${CMAKE_COMMAND} --build "${WORK}/cares" -j ${CORES})
  tesmar_deps_step("c-ares install" "${WORK}/cares-install.log" ${CMAKE_COMMAND} --install "${WORK}/cares")
  # A copy of libcurl's source with the module's change to its mbedTLS glue (see the patch).
  set(curl_copy "${WORK}/curl-source")
  file(COPY "${CURL_SOURCE}/" DESTINATION "${curl_copy}" PATTERN "tests" EXCLUDE PATTERN "docs" EXCLUDE)
  tesmar_deps_patch("libcurl patch" "${curl_copy}" "${CURL_PATCH}" "${WORK}/curl-patch.log")
  tesmar_deps_step("libcurl configure" "${WORK}/curl-configure.log" ${CMAKE_COMMAND} -S "${curl_copy}"
                   -B "${WORK}/curl" ${cmake_common} "-DCMAKE_C_FLAGS=${SMALL_CFLAGS}" ${curl_options}
                   "-DMBEDTLS_INCLUDE_DIRS=${STAGING}/include" "-DMBEDTLS_LIBRARY=${STAGING}/lib/libmbedtls.a"
                   "-DMBEDX509_LIBRARY=${STAGING}/lib/libmbedx509.a"
                   "-DMBEDCRYPTO_LIBRARY=${STAGING}/lib/libmbedcrypto.a" "-DCARES_INCLUDE_DIR=${STAGING}/include"
                   "-DCARES_LIBRARY=${STAGING}/lib/libcares.a")
  tesmar_deps_step("libcurl build" "${WORK}/curl-build.log" ${CMAKE_COMMAND} --build "${WORK}/curl" -j ${CORES})
  tesmar_deps_step("libcurl install" "${WORK}/curl-install.log" ${CMAKE_COMMAND} --install "${WORK}/curl")
elseif(PART STREQUAL "patch")
  # The build's patch step alone, for the tests: PATCH applied to the source copy in SOURCE.
  tesmar_deps_patch("patch" "${SOURCE}" "${PATCH}" "${WORK}/patch.log")
else()
  message(FATAL_ERROR "StaticDepsBuild.cmake: unknown PART '${PART}'")
endif()
