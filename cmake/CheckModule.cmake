# What a game host needs to load a module, read from the file as it ships:
#   cmake -DMODULE=<file> [-DREADELF=readelf] [-DSANITIZED=ON] -P CheckModule.cmake
# - it needs glibc's libc and libm, the loader and the engine's libtier0.so, nothing else (a sanitizer
#   build, never shipped, also needs the sanitizers' runtimes and the shared C++ runtime);
# - no glibc symbol version above GLIBC_2.17, so it loads on every host from glibc 2.17 on (a sanitizer
#   build is exempt: its runtimes need the build machine's glibc anyway);
# - no RPATH or RUNPATH: the loader must not search a directory the module names for libtier0.so.
# Fails with what is wrong and where it comes from; prints one line of what it checked otherwise.
if(NOT READELF)
  set(READELF readelf)
endif()
set(glibc_floor 2.17)

execute_process(COMMAND ${READELF} -d -W "${MODULE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${MODULE}: ${err}")
endif()

set(problems)
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
  list(APPEND problems "it carries a library search path: ${CMAKE_MATCH_0}")
endif()

set(allowed "libc\\.so\\.6|libm\\.so\\.6|ld-linux(-x86-64)?\\.so\\.2|libtier0\\.so")
if(SANITIZED)
  string(APPEND allowed "|libdl\\.so\\.2|libpthread\\.so\\.0|librt\\.so\\.1|libasan\\.so\\.[0-9]+"
         "|libubsan\\.so\\.[0-9]+|libstdc\\+\\+\\.so\\.6|libgcc_s\\.so\\.1")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed_entries "${dynamic}")
set(needed)
foreach(entry ${needed_entries})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  list(APPEND needed "${name}")
  if(NOT name MATCHES "^(${allowed})$")
    list(APPEND problems "it needs ${name}, which a game host may lack")
  endif()
endforeach()
if(NOT needed)
  list(APPEND problems "readelf -d found no NEEDED entries")
endif()

# Every versioned glibc symbol the module binds, by the version it names: "name@GLIBC_2.34 (3)".
execute_process(COMMAND ${READELF} --dyn-syms -W "${MODULE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf --dyn-syms failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_.]+@GLIBC_[0-9.]+" versioned "${symbols}")
set(newest 0)
foreach(symbol ${versioned})
  string(REGEX REPLACE ".*@GLIBC_" "" version "${symbol}")
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
  if(NOT SANITIZED AND version VERSION_GREATER glibc_floor)
    list(APPEND problems "${symbol} needs a glibc newer than ${glibc_floor} (meet it in plugin/util/GlibcFloor.c)")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${MODULE} does not load on every game host:\n  ${text}")
endif()
list(JOIN needed " " needed_text)
message(STATUS "${MODULE}: needs ${needed_text}; glibc symbols up to GLIBC_${newest}; no library search path")
