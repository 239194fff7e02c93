# Where the plugin finds the leagues' auth hosts and its update server, and the key its updates must be
# signed with. Each is a cache setting; left empty it takes the default of the build kind:
# - a normal build points under the reserved ".invalid" domain and has no key, so it contacts nobody and
#   installs nothing;
# - a test build (TESMAR_LOOPBACK_SETTINGS, on with the tests) points at loopback ports of this build and
#   signs with a key pair made here, whose secret seed stays in the build directory.
option(TESMAR_LOOPBACK_SETTINGS "Point the network services at loopback and make a test signing key"
       ${TESMAR_BUILD_TESTS})
set(TESMAR_LEAGUES BOE CEVO ECO ESS LNR THESGL)
foreach(league ${TESMAR_LEAGUES})
  set(TESMAR_AUTH_URL_${league} "" CACHE STRING "Auth host URL of the league alias ${league} (http or https)")
endforeach()
set(TESMAR_UPDATE_BASE_URL "" CACHE STRING "Update server base URL (scheme and host), without a trailing /")
set(TESMAR_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 release public key, 64 hexadecimal digits")

if(TESMAR_LOOPBACK_SETTINGS)
  # One port pair per build directory, so parallel builds on one machine do not meet.
  string(MD5 dir_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${dir_hash}" 0 4 port_hex)
  math(EXPR TESMAR_TEST_UPDATE_PORT "0x${port_hex} % 9000 + 20000")
  math(EXPR TESMAR_TEST_AUTH_PORT "${TESMAR_TEST_UPDATE_PORT} + 1")
  set(default_update_url "http://127.0.0.1:${TESMAR_TEST_UPDATE_PORT}")
  set(TESMAR_TEST_SIGNING_SEED "${CMAKE_BINARY_DIR}/test-keys/update-signing.seed")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-keys")
  try_run(key_run key_compiled ${CMAKE_BINARY_DIR}/test-keys/build ${CMAKE_SOURCE_DIR}/cmake/test_signing_key.c
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${TESMAR_SODIUM_INCLUDE_DIRS}"
          LINK_LIBRARIES ${TESMAR_SODIUM_LINK_LIBRARIES}
          COMPILE_OUTPUT_VARIABLE key_compile_output
          RUN_OUTPUT_VARIABLE default_public_key
          ARGS "${TESMAR_TEST_SIGNING_SEED}")
  if(NOT key_compiled OR NOT key_run EQUAL 0)
    message(FATAL_ERROR "Could not make the test signing key: ${key_run}\n${key_compile_output}")
  endif()
else()
  set(default_update_url "http://update.tesmar.invalid")
  set(default_public_key "")
endif()

foreach(league ${TESMAR_LEAGUES})
  string(TOLOWER ${league} alias)
  if(TESMAR_AUTH_URL_${league})
    set(TESMAR_EFFECTIVE_AUTH_URL_${league} "${TESMAR_AUTH_URL_${league}}")
  elseif(TESMAR_LOOPBACK_SETTINGS)
    set(TESMAR_EFFECTIVE_AUTH_URL_${league} "http://127.0.0.1:${TESMAR_TEST_AUTH_PORT}/auth/${alias}.php")
  else()
    set(TESMAR_EFFECTIVE_AUTH_URL_${league} "http://${alias}.auth.tesmar.invalid/auth.php")
  endif()
endforeach()
set(TESMAR_EFFECTIVE_UPDATE_BASE_URL "${default_update_url}")
if(TESMAR_UPDATE_BASE_URL)
  set(TESMAR_EFFECTIVE_UPDATE_BASE_URL "${TESMAR_UPDATE_BASE_URL}")
endif()
set(TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY "${default_public_key}")
if(TESMAR_UPDATE_PUBLIC_KEY)
  set(TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY "${TESMAR_UPDATE_PUBLIC_KEY}")
endif()

# The values become C string literals and URLs: only the plain forms are taken.
foreach(league ${TESMAR_LEAGUES})
  list(APPEND checked_urls "${TESMAR_EFFECTIVE_AUTH_URL_${league}}")
endforeach()
foreach(url ${checked_urls} "${TESMAR_EFFECTIVE_UPDATE_BASE_URL}")
  if(NOT url MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "Not an http or https URL: '${url}'")
  endif()
endforeach()
# The league table is looked up with the lower-cased argument, so its URLs are kept in lower case.
foreach(league ${TESMAR_LEAGUES})
  string(TOLOWER "${TESMAR_EFFECTIVE_AUTH_URL_${league}}" lower_url)
  if(NOT lower_url STREQUAL TESMAR_EFFECTIVE_AUTH_URL_${league})
    message(FATAL_ERROR "TESMAR_AUTH_URL_${league} must be written in lower case")
  endif()
endforeach()
if(TESMAR_EFFECTIVE_UPDATE_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "TESMAR_UPDATE_BASE_URL must not end with '/'")
endif()
if(TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY AND NOT TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TESMAR_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY}" key_length)
if(TESMAR_EFFECTIVE_UPDATE_PUBLIC_KEY AND NOT key_length EQUAL 64)
  message(FATAL_ERROR "TESMAR_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()

# Where the tests and the demo find the ports and the test key.
set(TESMAR_TEST_UPDATE_PORT "${TESMAR_TEST_UPDATE_PORT}" CACHE INTERNAL "")
set(TESMAR_TEST_AUTH_PORT "${TESMAR_TEST_AUTH_PORT}" CACHE INTERNAL "")
set(TESMAR_TEST_SIGNING_SEED "${TESMAR_TEST_SIGNING_SEED}" CACHE INTERNAL "")

configure_file(${CMAKE_CURRENT_LIST_DIR}/net_settings.h.in ${CMAKE_BINARY_DIR}/generated/net/net_settings.h @ONLY)
