# Run by `cmake --install` (see quibnet_install_naming_programs in QuibnetInstallData.cmake):
# copies quibnet_source into quibnet_destination under the prefix of this install, each line
# KEY=... of quibnet_programs ("KEY=bin/program") rewritten to name the program's installed path.
# A command line (Exec, ExecStart) with a blank in the path gets it quoted, as desktop entries and
# systemd units both read it; characters that either would take for something else are refused
# rather than written wrongly.
if(IS_ABSOLUTE "${quibnet_destination}")
    set(dir "${quibnet_destination}")
else()
    set(dir "${CMAKE_INSTALL_PREFIX}/${quibnet_destination}")
endif()
get_filename_component(name "${quibnet_source}" NAME)
file(READ "${quibnet_source}" text)
foreach(entry IN LISTS quibnet_programs)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} key)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${entry}" ${after} -1 program)
    if(IS_ABSOLUTE "${program}")
        set(path "${program}")
    else()
        set(path "${CMAKE_INSTALL_PREFIX}/${program}")
    endif()
    if(path MATCHES "[\"'`$%\\\\\n]")
        message(FATAL_ERROR "The installed program ${path} cannot be named in ${name}: choose a prefix without quotes, $, %, ` or backslashes")
    endif()
    # Exec and ExecStart are command lines, which a blank splits; TryExec is a plain path.
    if(path MATCHES " " AND key MATCHES "^Exec")
        set(path "\"${path}\"")
    endif()
    string(REGEX REPLACE "(^|\n)${key}=[^\n]*" "\\1${key}=${path}" text "${text}")
endforeach()
message(STATUS "Installing: $ENV{DESTDIR}${dir}/${name}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
file(WRITE "$ENV{DESTDIR}${dir}/${name}" "${text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${dir}/${name}")
