# Installing and packaging: the programs, their manual pages, the README, the
# licence, the changelog and the demo, the nightly systemd timer, and a
# Debian package made by CPack. `cmake --install` and the package lay down
# the same tree, below the install prefix or /usr.
include(GNUInstallDirs)

set(QVB_MAINTAINER "QV-BROOD Project <qv-brood@example.org>")
set(QVB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qv-brood)

# Every program of the project that this build makes.
foreach(program qv-brood qv-command qv-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES README.md DESTINATION ${QVB_DOC_DIR})
# The demo goes as it is, its scripts keeping their execute bits.
install(DIRECTORY examples DESTINATION ${QVB_DOC_DIR} USE_SOURCE_PERMISSIONS)

if(WIN32)
  install(FILES LICENSE DESTINATION ${QVB_DOC_DIR})
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackageDocs.cmake)

  # Compressed at build time, for the package and a plain prefix alike: man
  # reads them so everywhere, and one tree is checked for both.
  find_program(QVB_GZIP gzip REQUIRED)
  set(gzipped "")
  foreach(file IN LISTS QVB_MAN_PAGES ITEMS ${QVB_DOCS_OUT}/changelog)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${QVB_GZIP} -9 -n -k -f ${file}
      DEPENDS ${file} VERBATIM)
    list(APPEND gzipped ${file}.gz)
  endforeach()
  add_custom_target(qvb_docs ALL DEPENDS ${gzipped})

  # A page goes with its program: man/NAME.1 where this build makes NAME.
  foreach(page IN LISTS QVB_MAN_PAGES)
    get_filename_component(program ${page} NAME_WE)
    if(TARGET ${program})
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  install(FILES ${QVB_DOCS_OUT}/copyright ${QVB_DOCS_OUT}/changelog.gz DESTINATION ${QVB_DOC_DIR})
  # qv-command is linked statically on purpose (CMakeLists.txt says why).
  install(FILES cmake/qv-brood.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME qv-brood)

  # The nightly run: the script that qv-brood@.service starts, the generator
  # that gives each instance its user and writable directories, and the two
  # template units. The scripts find their neighbours relative to themselves;
  # the service names its script by the prefix it is installed under, which
  # only the install step knows.
  set(QVB_NIGHTLY_DIR ${CMAKE_INSTALL_LIBEXECDIR}/qv-brood)
  set(QVB_GENERATOR_DIR lib/systemd/system-generators)
  set(QVB_UNIT_DIR lib/systemd/system)
  file(RELATIVE_PATH QVB_BIN_FROM_NIGHTLY
    ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qv-brood ${CMAKE_INSTALL_FULL_BINDIR})
  file(RELATIVE_PATH QVB_NIGHTLY_FROM_GENERATOR
    ${CMAKE_INSTALL_PREFIX}/${QVB_GENERATOR_DIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/qv-brood)
  configure_file(tools/qv-brood-nightly.in nightly/qv-brood-nightly @ONLY)
  configure_file(tools/qv-brood-generator.in nightly/qv-brood-generator @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/nightly/qv-brood-nightly DESTINATION ${QVB_NIGHTLY_DIR})
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/nightly/qv-brood-generator DESTINATION ${QVB_GENERATOR_DIR})
  install(CODE "
    set(nightly \"${QVB_NIGHTLY_DIR}/qv-brood-nightly\")
    if(NOT IS_ABSOLUTE \"\${nightly}\")
      set(nightly \"\${CMAKE_INSTALL_PREFIX}/\${nightly}\")
    endif()
    file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/systemd/qv-brood@.service.in\" unit)
    string(REPLACE \"@QVB_NIGHTLY@\" \"\${nightly}\" unit \"\${unit}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/nightly/qv-brood@.service\" \"\${unit}\")
  ")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nightly/qv-brood@.service systemd/qv-brood@.timer
    DESTINATION ${QVB_UNIT_DIR})
endif()

# cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME qv-brood)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The QV-BROOD Project")
set(CPACK_PACKAGE_CONTACT "${QVB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nightly hatcher of a BBS's new files through the Tick system's HATCH")
set(CPACK_PACKAGE_DESCRIPTION
    "QV-BROOD walks the file areas of a classic bulletin-board system, finds the\n"
    "files that the Tick system's duplicate lists don't name yet, makes sure each\n"
    "is really on disk, and hands each one to the Tick system's HATCH program.\n"
    "It reads the BBS's own DOS files byte for byte and never writes any of them.\n"
    "qv-command, the small command interpreter that COMSPEC names, and qv-check,\n"
    "the set-up check and plan of the next run, come with it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A DOS HATCH.EXE runs under it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
find_program(QVB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QVB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
