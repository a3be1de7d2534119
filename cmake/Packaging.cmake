# Installation and the Debian package.
#
#   /usr/bin/ORBICADE, ZAZIRIVI, recman    the programs; ARXEXE=/usr/bin/ finds the print program
#   /usr/bin/orbicade-demo                 makes a demo installation in a directory
#   /usr/lib/orbicade/                     the demo's record generator, and links to the programs
#                                          (the program directory the demo generator uses)
#   /usr/share/orbicade/demo/              the demo installation's files and generator scripts
#   /usr/share/man/man1/                   manual pages
#   /usr/share/doc/orbicade/               README, record manager and key references, copyright
include(GNUInstallDirs)
# The programs' private directory: always lib/orbicade below the prefix (not a multiarch path).
set(ORB_PRIVATE_DIR lib/orbicade)
set(ORB_DEMO_DIR ${CMAKE_INSTALL_DATADIR}/orbicade/demo)

install(TARGETS ORBICADE ZAZIRIVI recman_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orbicade-gendata RUNTIME DESTINATION ${ORB_PRIVATE_DIR})
foreach(program ORBICADE ZAZIRIVI recman)
  install(CODE "file(CREATE_LINK ../../bin/${program}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORB_PRIVATE_DIR}/${program}\" SYMBOLIC)")
endforeach()

install(PROGRAMS demo/make-demo.sh DESTINATION ${ORB_DEMO_DIR})
install(DIRECTORY demo/parts demo/files demo/ddf DESTINATION ${ORB_DEMO_DIR}
        USE_SOURCE_PERMISSIONS)
configure_file(packaging/orbicade-demo.in ${PROJECT_BINARY_DIR}/orbicade-demo @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/orbicade-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go in compressed, as the Debian policy wants them.
set(man_pages ORBICADE.1 ZAZIRIVI.1 recman.1 orbicade-demo.1)
foreach(page IN LISTS man_pages)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page})
  list(APPEND man_gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(orb_docs ALL DEPENDS ${man_gz} ${PROJECT_BINARY_DIR}/changelog.gz)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orbicade)
install(FILES README.md docs/recman.md docs/keys.md packaging/copyright DESTINATION ${doc_dir})
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbicade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ORBICADE maintainers <maintainers@orbicade.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contract-expiry report of a rental administration suite")
# CPack puts the summary first; the description is the extended text (lines of at most 80).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ORBICADE lists the rental contracts that expire in a month or earlier,
from the suite's indexed data files of properties and flats, in a 25 x 80
text console, in Catalan, Spanish, Galician or Occitan. ZAZIRIVI shows,
prints or saves the listing; recman handles the record manager's files.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the programs link (ncurses, SQLite, cairo, ...) become the package's
# dependencies through dpkg-shlibdeps; what the demo generator runs is essential to Debian.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
