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
# The manual page and the changelog go compressed, as Debian's policy has them (gzip -9n: no
# name or time in the header, so the same sources give the same bytes); the copyright file
# beside the README.
find_program(QUILLDEX_GZIP gzip REQUIRED)
foreach(compressed quilldex.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${compressed}.gz
                     COMMAND ${QUILLDEX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/doc/${compressed}
                             > ${CMAKE_BINARY_DIR}/${compressed}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/doc/${compressed} VERBATIM)
endforeach()
add_custom_target(quilldex_compressed_docs ALL
                  DEPENDS ${CMAKE_BINARY_DIR}/quilldex.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/quilldex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/copyright
              ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The commented setup file, the three header files and a label file, ready to copy into the
# directory a nightly run starts in.
install(FILES
          ${CMAKE_SOURCE_DIR}/demo/QUILLDEX.CFG
          ${CMAKE_SOURCE_DIR}/demo/HEADER.ASC
          ${CMAKE_SOURCE_DIR}/demo/HEADER.BIN
          ${CMAKE_SOURCE_DIR}/demo/HEADER.NEW
          ${CMAKE_SOURCE_DIR}/demo/YAPPLBL.SYS
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The nightly job: copied and edited by the operator, never switched on by the package. The
# unit and the cron line name the program where it is installed: made from their templates
# for the prefix of this install (`cmake --install --prefix DIR` and the package's /usr alike).
install(FILES
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.timer
          ${CMAKE_SOURCE_DIR}/contrib/quilldex.logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/contrib)
install(CODE "
  set(QUILLDEX_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quilldex\")
  foreach(job quilldex.service quilldex.cron)
    configure_file(\"${CMAKE_SOURCE_DIR}/contrib/\${job}.in\"
                   \"${CMAKE_BINARY_DIR}/contrib-installed/\${job}\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/contrib-installed/\${job}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples/contrib\")
  endforeach()
")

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
# Each line of the long description within 80 columns, its leading blank counted.
set(CPACK_PACKAGE_DESCRIPTION
    "QUILLDEX keeps the file area of a bulletin-board system in order. Run on\n\
the area's main directory, it writes in every directory a fixed-column\n\
register, REGISTER.DIR, with the name, size, date and description of each\n\
file. It keeps the descriptions from run to run, finds missing ones in text\n\
files, archives, a label file or by asking the operator, cleans text files by\n\
pattern, erases files past their lifetime, and can join all registers into a\n\
great register, keep a news file, write a result file and post it to a\n\
message file. DOS names and paths, CP437 text with CR LF line ends.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links (dpkg-shlibdeps, package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
