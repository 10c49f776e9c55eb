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
