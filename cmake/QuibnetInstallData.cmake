# What `cmake --install` puts beside the programs for the desktop and the service manager:
#   share/applications/quibnet.desktop              the menu entry (tray program)
#   share/metainfo/org.quibnet.quibnet.metainfo.xml  the software centre's description
#   share/icons/hicolor/{scalable,NxN}/apps/         the program's icon: our SVG and PNGs made from it
#   share/man/man1/quibnet.1, quibnetd.1, quibgfx.1  the manual pages
#   share/systemd/user/quibnetd.service              the user unit of the daemon (QUIBNET_INSTALL_USERUNITDIR)
# Included after src/, so the desktop files come only with a built tray program.

set(quibnet_resources ${CMAKE_SOURCE_DIR}/resources)

# quibnet_install_naming_programs(SOURCE DESTINATION KEY=PROGRAM...): installs SOURCE into
# DESTINATION (relative to the prefix) with each line KEY=... naming PROGRAM (relative to the
# prefix, bin/quibnetd) by its absolute installed path. Worked out when installing, so the prefix
# given to `cmake --install --prefix` is the one named, and DESTDIR is not (it is only where the
# tree is staged).
function(quibnet_install_naming_programs source destination)
    install(CODE "
        set(quibnet_source \"${source}\")
        set(quibnet_destination \"${destination}\")
        set(quibnet_programs \"${ARGN}\")
        include(\"${CMAKE_SOURCE_DIR}/cmake/InstallNamingPrograms.cmake\")
    ")
endfunction()

quibnet_install_naming_programs(${quibnet_resources}/systemd/quibnetd.service ${QUIBNET_INSTALL_USERUNITDIR}
                                "ExecStart=${CMAKE_INSTALL_BINDIR}/quibnetd")
install(FILES ${quibnet_resources}/man/quibnetd.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET quibnet)
    quibnet_install_naming_programs(${quibnet_resources}/desktop/quibnet.desktop ${CMAKE_INSTALL_DATADIR}/applications
                                    "TryExec=${CMAKE_INSTALL_BINDIR}/quibnet" "Exec=${CMAKE_INSTALL_BINDIR}/quibnet")
    install(FILES ${quibnet_resources}/desktop/org.quibnet.quibnet.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${quibnet_resources}/man/quibnet.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(TARGET quibgfx)
        install(FILES ${quibnet_resources}/man/quibgfx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()

    # The icon: the program's own SVG, and the PNG sizes that panels and menus look for first,
    # drawn from it at build time so the SVG stays the one source.
    set(quibnet_icon_svg ${quibnet_resources}/icons/128.svg)
    set(quibnet_icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${quibnet_icon_svg} DESTINATION ${quibnet_icon_dir}/scalable/apps RENAME quibnet.svg)
    find_program(QUIBNET_RSVG_CONVERT rsvg-convert REQUIRED)
    set(quibnet_icon_pngs)
    foreach(size 16 22 24 32 48 64 128 256)
        set(png ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/quibnet.png)
        add_custom_command(
            OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
            COMMAND ${QUIBNET_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${quibnet_icon_svg}
            DEPENDS ${quibnet_icon_svg}
            COMMENT "Drawing the ${size} px icon"
            VERBATIM)
        list(APPEND quibnet_icon_pngs ${png})
        install(FILES ${png} DESTINATION ${quibnet_icon_dir}/${size}x${size}/apps)
    endforeach()
    add_custom_target(quibnet_icon_pngs ALL DEPENDS ${quibnet_icon_pngs})
endif()
