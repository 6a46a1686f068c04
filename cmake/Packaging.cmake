# Install rules and the Debian package. Included at the end of the top-level CMakeLists.txt,
# after the target quilldex exists.
#
#   cmake --install build [--prefix DIR]   bin/quilldex, libexec/quilldex/quilldex-archive,
#                                          the manual page, the examples
#   cd build && cpack                      quilldex_VERSION_ARCH.deb (needs dpkg-shlibdeps)

include(GNUInstallDirs)

install(TARGETS quilldex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The archive helper, which the program starts for /D (never on PATH).
install(TARGETS quilldex-archive RUNTIME DESTINATION ${QUILLDEX_HELPER_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/quilldex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The commented setup file, the three header files and a label file, ready to copy into the
# directory a nightly run starts in.
install(FILES
          ${CMAKE_SOURCE_DIR}/demo/QUILLDEX.CFG
          ${CMAKE_SOURCE_DIR}/demo/HEADER.ASC
          ${CMAKE_SOURCE_DIR}/demo/HEADER.BIN
          ${CMAKE_SOURCE_DIR}/demo/HEADER.NEW
          ${CMAKE_SOURCE_DIR}/demo/YAPPLBL.SYS
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The nightly job: copied and edited by the operator, never switched on by the package.
install(FILES
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.service
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.timer
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.cron
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/contrib)

if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 2.50)
endif()
set(CPACK_PACKAGE_NAME quilldex)
set(CPACK_PACKAGE_VENDOR "QUILLDEX developers")
set(CPACK_PACKAGE_CONTACT "QUILLDEX developers <quilldex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file-area registers for a bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
    "QUILLDEX keeps the file area of a bulletin-board system in order. Run on the\n\
area's main directory, it writes in every directory a fixed-column register,\n\
REGISTER.DIR, with the name, size, date and description of each file. It keeps\n\
the descriptions from run to run, finds missing ones in text files, a label file\n\
or by asking the operator, cleans text files by pattern, erases files past their\n\
lifetime, and can join all registers into a great register, keep a news file,\n\
write a result file and post it to a message file. DOS names and paths, CP437\n\
text with CR LF line ends.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
