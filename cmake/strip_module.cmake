# Makes the copy of a module that ships and that development runs load: stripped, with its debug
# information in <dir>/.debug/<name>.debug, where a debugger finds it through the module's debug link.
# Arguments: -DIN=<linked module> -DOUT=<stripped module> -DOBJCOPY=... -DSTRIP=...
get_filename_component(out_dir "${OUT}" DIRECTORY)
get_filename_component(out_name "${OUT}" NAME)
set(debug "${out_dir}/.debug/${out_name}.debug")
file(MAKE_DIRECTORY "${out_dir}/.debug")
# Written aside and renamed over the old copy: a module loaded meanwhile keeps its mapped file intact.
set(partial "${OUT}.partial")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${IN}" "${debug}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${partial}" "${IN}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" "--add-gnu-debuglink=${debug}" "${partial}" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${partial}" "${OUT}")
