# What `cmake --install` puts where. On Windows, the release ZIP (cpack in a build folder): the
# programs and the README, nothing else. In the cross build it holds Quenby.exe, README.md and
# the console quenby.exe in console\: Windows file names ignore case, so Quenby.exe and quenby.exe
# cannot share one folder. Elsewhere the usual layout below the prefix: bin/quenby, its man page
# in share/man/man1, its bash completion where bash-completion looks for it, the README in
# share/doc/quenby.
if(WIN32)
  if(TARGET quenby_gui)
    install(TARGETS quenby_gui RUNTIME DESTINATION . COMPONENT programs)
    install(TARGETS quenby RUNTIME DESTINATION console COMPONENT programs)
  else()
    install(TARGETS quenby RUNTIME DESTINATION . COMPONENT programs)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT programs)
else()
  include(GNUInstallDirs)
  install(TARGETS quenby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/quenby.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/quenby.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quenby
    COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenby COMPONENT programs)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_CONTACT "Quenby developers <quenby@users.noreply.invalid>")
if(NOT WIN32)
  # `cpack -G DEB`: quenby (the command line, its man page and completion), libquenby1 (the
  # shared library) and quenby-dev (header, static library, the development link, pkg-config and
  # CMake files). The Python module is installed by pip or `cmake --install`, not packaged here.
  set(CPACK_COMPONENTS_ALL programs)
  if(TARGET quenby_shared)
    list(APPEND CPACK_COMPONENTS_ALL libraries development)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quenby.invalid/")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quenby)
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "NWA, NWK and OVK sound files to WAV and OGG\n The command-line converter quenby: convert, info, test and pack.")
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libquenby1)
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
  # A shlibs file and the ldconfig trigger, as a Debian library package has them.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "NWA streams and NWK/OVK archives: the C library\n libquenby decodes, converts and packs NWA streams and reads NWK and OVK archives.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quenby-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquenby1 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "NWA streams and NWK/OVK archives: the C library's development files\n quenby.h, the static library, quenby.pc and the CMake package Quenby.")
endif()
set(CPACK_PACKAGE_NAME Quenby)
set(CPACK_PACKAGE_VENDOR Quenby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NWA, NWK and OVK sound files to WAV and OGG")
if(CMAKE_SYSTEM_NAME STREQUAL Windows)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
