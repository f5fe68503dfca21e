# Where `cmake --install` puts what (GNUInstallDirs; DESTDIR and --prefix are honoured):
#   bin/                      quibnet, quibnetd, quibgfx
#   lib/quibnet/              the programs' own files: libquibnet_support.so, quibnet-keyring
#   share/...                 desktop entry, metainfo, icons, man pages, the systemd user unit
# The programs find their own files from the folder of their executable (bin/../lib/quibnet), never
# through a path fixed at build time, so an installed tree works wherever it is put: a DESTDIR, a
# prefix given only to `cmake --install --prefix`, a copied folder. The build tree keeps them all
# in build/bin, where the programs look too.
include(GNUInstallDirs)

set(QUIBNET_INSTALL_PRIVATEDIR "lib/quibnet"
    CACHE STRING "Folder of the support library and the keyring helper, relative to the prefix")
set(QUIBNET_INSTALL_USERUNITDIR "${CMAKE_INSTALL_DATADIR}/systemd/user"
    CACHE STRING "Folder of the systemd user unit, relative to the prefix (searched for /usr, /usr/local, ~/.local)")

# The private folder as seen from bin/: the one thing of the layout the programs are told, so it
# stays right under any prefix as long as both folders are relative to it.
if(IS_ABSOLUTE "${QUIBNET_INSTALL_PRIVATEDIR}")
    set(quibnet_private_full "${QUIBNET_INSTALL_PRIVATEDIR}")
else()
    set(quibnet_private_full "${CMAKE_INSTALL_PREFIX}/${QUIBNET_INSTALL_PRIVATEDIR}")
endif()
file(RELATIVE_PATH QUIBNET_PRIVATEDIR_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${quibnet_private_full}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallLayout.h.in ${CMAKE_BINARY_DIR}/generated/InstallLayout.h @ONLY)
