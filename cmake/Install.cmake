# Installing and packaging: the programs, their manual pages, the README and
# the demo, and a Debian package made by CPack.
include(GNUInstallDirs)

install(TARGETS qv-brood RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qv-command)
  install(TARGETS qv-command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(QVB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qv-brood)
if(NOT WIN32)
  install(FILES man/qv-brood.1 man/qv-command.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md DESTINATION ${QVB_DOC_DIR})
# The demo goes as it is, its scripts keeping their execute bits.
install(DIRECTORY examples DESTINATION ${QVB_DOC_DIR} USE_SOURCE_PERMISSIONS)

# cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME qv-brood)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The QV-BROOD Project")
set(CPACK_PACKAGE_CONTACT "QV-BROOD Project <qv-brood@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nightly hatcher of a BBS's new files through the Tick system's HATCH")
set(CPACK_PACKAGE_DESCRIPTION
    "QV-BROOD walks the file areas of a classic bulletin-board system, finds the\n"
    "files that the Tick system's duplicate lists don't name yet, makes sure each\n"
    "is really on disk, and hands each one to the Tick system's HATCH program.\n"
    "It reads the BBS's own DOS files byte for byte and never writes any of them.\n"
    "qv-command, the small command interpreter that COMSPEC names, comes with it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(QVB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QVB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
