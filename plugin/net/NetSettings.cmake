# Where the plugin finds the leagues' auth hosts and its update server, and the key its updates must be
# signed with. Two sets, each generated into a source file that one kind of module links:
# - the release settings, the only ones the installed module ever carries: each a cache setting, left
#   empty it points under the reserved ".invalid" domain (and no key), so such a module contacts nobody
#   and installs nothing;
# - the loopback settings of the tests' module (TESMAR_LOOPBACK_SETTINGS, on with the tests): loopback
#   ports of this build and a throwaway key pair made here, whose secret seed stays in the build directory.
# Sets TESMAR_RELEASE_SETTINGS_SOURCE and, with loopback settings, TESMAR_LOOPBACK_SETTINGS_SOURCE.
option(TESMAR_LOOPBACK_SETTINGS "Build the tests' module, pointed at loopback and trusting a test signing key"
       ${TESMAR_BUILD_TESTS})
set(TESMAR_LEAGUES BOE CEVO ECO ESS LNR THESGL)
foreach(league ${TESMAR_LEAGUES})
  set(TESMAR_AUTH_URL_${league} "" CACHE STRING "Auth host URL of the league alias ${league} (http or https)")
endforeach()
set(TESMAR_UPDATE_BASE_URL "" CACHE STRING "Update server base URL (scheme and host), without a trailing /")
set(TESMAR_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 release public key, 64 hexadecimal digits")

# The release settings: the cache values, or the ".invalid" defaults.
foreach(league ${TESMAR_LEAGUES})
  string(TOLOWER ${league} alias)
  set(SETTINGS_AUTH_URL_${league} "${TESMAR_AUTH_URL_${league}}")
  if(NOT SETTINGS_AUTH_URL_${league})
    set(SETTINGS_AUTH_URL_${league} "http://${alias}.auth.tesmar.invalid/auth.php")
  endif()
  # The league table is looked up with the lower-cased argument, so its URLs are kept in lower case.
  string(TOLOWER "${SETTINGS_AUTH_URL_${league}}" lower_url)
  if(NOT lower_url STREQUAL SETTINGS_AUTH_URL_${league})
    message(FATAL_ERROR "TESMAR_AUTH_URL_${league} must be written in lower case")
  endif()
  list(APPEND checked_urls "${SETTINGS_AUTH_URL_${league}}")
endforeach()
set(SETTINGS_UPDATE_BASE_URL "${TESMAR_UPDATE_BASE_URL}")
if(NOT SETTINGS_UPDATE_BASE_URL)
  set(SETTINGS_UPDATE_BASE_URL "http://update.tesmar.invalid")
endif()
set(SETTINGS_UPDATE_PUBLIC_KEY "${TESMAR_UPDATE_PUBLIC_KEY}")

# The values become C string literals and URLs: only the plain forms are taken.
foreach(url ${checked_urls} "${SETTINGS_UPDATE_BASE_URL}")
  if(NOT url MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "Not an http or https URL: '${url}'")
  endif()
endforeach()
if(SETTINGS_UPDATE_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "TESMAR_UPDATE_BASE_URL must not end with '/'")
endif()
if(SETTINGS_UPDATE_PUBLIC_KEY AND NOT SETTINGS_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TESMAR_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${SETTINGS_UPDATE_PUBLIC_KEY}" key_length)
if(SETTINGS_UPDATE_PUBLIC_KEY AND NOT key_length EQUAL 64)
  message(FATAL_ERROR "TESMAR_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()

# The installed-tree test looks for it in the shipped module.
set(TESMAR_RELEASE_AUTH_URL_BOE "${SETTINGS_AUTH_URL_BOE}" CACHE INTERNAL "")
set(TESMAR_SETTINGS_KIND release)
set(TESMAR_RELEASE_SETTINGS_SOURCE ${CMAKE_BINARY_DIR}/generated/release/net_settings.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/net_settings.cpp.in ${TESMAR_RELEASE_SETTINGS_SOURCE} @ONLY)

set(TESMAR_LOOPBACK_SETTINGS_SOURCE "")
set(TESMAR_TEST_UPDATE_PORT "")
set(TESMAR_TEST_AUTH_PORT "")
set(TESMAR_TEST_SIGNING_SEED "")
set(TESMAR_TEST_PUBLIC_KEY "")
if(TESMAR_LOOPBACK_SETTINGS)
  # One port pair per build directory, so parallel builds on one machine do not meet.
  string(MD5 dir_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${dir_hash}" 0 4 port_hex)
  math(EXPR TESMAR_TEST_UPDATE_PORT "0x${port_hex} % 9000 + 20000")
  math(EXPR TESMAR_TEST_AUTH_PORT "${TESMAR_TEST_UPDATE_PORT} + 1")
  set(TESMAR_TEST_SIGNING_SEED "${CMAKE_BINARY_DIR}/test-keys/update-signing.seed")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-keys")
  get_target_property(sodium_include TESMAR_DEPS_SODIUM INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(sodium_library TESMAR_DEPS_SODIUM IMPORTED_LOCATION)
  try_run(key_run key_compiled ${CMAKE_BINARY_DIR}/test-keys/build ${CMAKE_SOURCE_DIR}/cmake/test_signing_key.c
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${sodium_include}"
          LINK_LIBRARIES ${sodium_library} Threads::Threads
          COMPILE_OUTPUT_VARIABLE key_compile_output
          RUN_OUTPUT_VARIABLE TESMAR_TEST_PUBLIC_KEY
          ARGS "${TESMAR_TEST_SIGNING_SEED}")
  if(NOT key_compiled OR NOT key_run EQUAL 0)
    message(FATAL_ERROR "Could not make the test signing key: ${key_run}\n${key_compile_output}")
  endif()

  foreach(league ${TESMAR_LEAGUES})
    string(TOLOWER ${league} alias)
    set(SETTINGS_AUTH_URL_${league} "http://127.0.0.1:${TESMAR_TEST_AUTH_PORT}/auth/${alias}.php")
  endforeach()
  set(SETTINGS_UPDATE_BASE_URL "http://127.0.0.1:${TESMAR_TEST_UPDATE_PORT}")
  set(SETTINGS_UPDATE_PUBLIC_KEY "${TESMAR_TEST_PUBLIC_KEY}")
  set(TESMAR_SETTINGS_KIND "loopback (tests only)")
  set(TESMAR_LOOPBACK_SETTINGS_SOURCE ${CMAKE_BINARY_DIR}/generated/loopback/net_settings.cpp)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/net_settings.cpp.in ${TESMAR_LOOPBACK_SETTINGS_SOURCE} @ONLY)
endif()

# Where the tests and the demo find the ports and the test key; the installed-tree test makes sure the
# shipped module holds neither.
set(TESMAR_TEST_UPDATE_PORT "${TESMAR_TEST_UPDATE_PORT}" CACHE INTERNAL "")
set(TESMAR_TEST_AUTH_PORT "${TESMAR_TEST_AUTH_PORT}" CACHE INTERNAL "")
set(TESMAR_TEST_SIGNING_SEED "${TESMAR_TEST_SIGNING_SEED}" CACHE INTERNAL "")
set(TESMAR_TEST_PUBLIC_KEY "${TESMAR_TEST_PUBLIC_KEY}" CACHE INTERNAL "")
