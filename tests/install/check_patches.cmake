# The module's patches to mbedTLS and libcurl apply to the exact Debian sources the build takes, and the
# build's patch step refuses a source whose context differs (another Debian revision) rather than placing
# a hunk with fuzz. For each patch: its files are copied from the source twice, one copy with the first
# context line of its first hunk changed; the build's own step must patch the first and refuse the second.
#   cmake -DBUILD_SCRIPT=<cmake/StaticDepsBuild.cmake> -DWORK=<dir>
#         -DPATCHES=<source dir>|<patch file>;... -P check_patches.cmake
file(REMOVE_RECURSE "${WORK}")

function(apply_patch source patch_file log_dir out_result out_errors)
  file(MAKE_DIRECTORY "${log_dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPART=patch "-DSOURCE=${source}" "-DPATCH=${patch_file}"
                          "-DWORK=${log_dir}" -P "${BUILD_SCRIPT}"
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_errors} "${errors}" PARENT_SCOPE)
endfunction()

set(index 0)
foreach(entry ${PATCHES})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 patch_file)
  math(EXPR index "${index} + 1")
  set(exact "${WORK}/${index}/exact")
  set(shifted "${WORK}/${index}/shifted")

  file(STRINGS "${patch_file}" patched_files REGEX "^\\+\\+\\+ b/")
  if(NOT patched_files)
    message(FATAL_ERROR "${patch_file} names no file")
  endif()
  foreach(line ${patched_files})
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]*).*$" "\\1" relative "${line}")
    get_filename_component(subdirectory "${relative}" DIRECTORY)
    foreach(copy "${exact}" "${shifted}")
      file(MAKE_DIRECTORY "${copy}/${subdirectory}")
      file(COPY_FILE "${source}/${relative}" "${copy}/${relative}")
    endforeach()
  endforeach()

  # The first hunk of the first file starts at line <first> of the original with a context line.
  list(GET patched_files 0 first_file)
  string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]*).*$" "\\1" first_file "${first_file}")
  file(STRINGS "${patch_file}" hunks REGEX "^@@ -[0-9]+")
  list(GET hunks 0 first_hunk)
  string(REGEX REPLACE "^@@ -([0-9]+).*$" "\\1" first "${first_hunk}")
  execute_process(COMMAND sed -i "${first}s|\$| /* another revision */|" "${shifted}/${first_file}"
                  RESULT_VARIABLE sed_result)
  if(NOT sed_result EQUAL 0)
    message(FATAL_ERROR "could not change line ${first} of ${shifted}/${first_file}")
  endif()

  apply_patch("${exact}" "${patch_file}" "${WORK}/${index}/exact-logs" result errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${patch_file} does not apply to ${source}:\n${errors}")
  endif()
  apply_patch("${shifted}" "${patch_file}" "${WORK}/${index}/shifted-logs" result errors)
  if(result EQUAL 0)
    message(FATAL_ERROR "${patch_file} was applied with fuzz to a source whose line ${first} of ${first_file} "
                        "differs")
  endif()
  if(NOT errors MATCHES "failed at 'patch'")
    message(FATAL_ERROR "the refused patch did not say where it failed:\n${errors}")
  endif()
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no patch to check")
endif()
