# `make install` (PREFIX, DESTDIR) and `make package` (a Debian package through CPack): the
# program, its desktop entry and its icons. The program carries its pages inside, so nothing else
# is installed.
include(GNUInstallDirs)
install(TARGETS tavro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/app.tavro.desktop.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVRO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS TAVRO_ICON_SIZES)
  install(FILES ${TAVRO_ICON_DIR}/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME app.tavro.desktop.png)
endforeach()

# The Debian package: dependencies come from the libraries the program links (dpkg-shlibdeps);
# bash is the shell a terminal falls back to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavro")
set(CPACK_PACKAGE_CONTACT "Tavro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Workbench for command-line coding agents: terminals, editor, git")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavro puts terminals with shell integration that notice when a coding agent needs attention, a code editor with language servers, a file explorer with search and a git panel into one window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bash")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git")
include(CPack)
