# What `cmake --install` puts where. On Linux: the programs, their manual
# pages and documents (component `runtime`), and the ledger library with its
# public headers, CMake package and pkg-config file (component
# `development`), so that another project can find_package(vendor_ledger) or
# ask pkg-config. With SALES_DEBIAN, as the Debian packages hold them: each
# package's copyright and changelog in its own folder of /usr/share/doc. On
# Windows: the programs, the script that records a sale, the README and the
# licence, side by side, as the zip hands them to a seller.
include(CMakePackageConfigHelpers)

# The Debian packages, one a component; cmake/package.cmake names them too.
set(SALES_DEB_RUNTIME sales)
set(SALES_DEB_DEVELOPMENT libvendor-ledger-dev)
set(SALES_PACKAGE_CONTACT "Cindermoss Software (Pty) Ltd <accounts@cindermoss.co.za>")

if(WIN32)
  # A Windows seller opens README.txt and LICENSE.txt with a double click, in
  # whatever editor that finds: text files in CRLF. Batch files want CRLF
  # whatever the checkout has: with bare line feeds cmd.exe can miss a label.
  configure_file(${PROJECT_SOURCE_DIR}/src/bin/record-sale/issue-key.cmd
    ${PROJECT_BINARY_DIR}/issue-key.cmd @ONLY NEWLINE_STYLE CRLF)
  foreach(text README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 from)
    list(GET text 1 to)
    # Copied as they are (no @VAR@ filled in), only the line ends changed.
    file(READ ${PROJECT_SOURCE_DIR}/${from} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/${to} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
  endforeach()
  install(TARGETS ${SALES_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/issue-key.cmd ${PROJECT_BINARY_DIR}/README.txt
    ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  return()
endif()

install(TARGETS ${SALES_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
list(TRANSFORM SALES_PROGRAMS REPLACE "(.+)" "${PROJECT_BINARY_DIR}/man/\\1.1.gz"
  OUTPUT_VARIABLE man_pages)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/keys-issued.jsonl
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vendor_ledger)
install(TARGETS vendor_ledger EXPORT vendor_ledger-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/vendor_ledger/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT vendor_ledger-targets NAMESPACE vendor_ledger::
  DESTINATION ${config_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vendor_ledger-config.cmake.in
  ${PROJECT_BINARY_DIR}/vendor_ledger-config.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vendor_ledger-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vendor_ledger-config.cmake
  ${PROJECT_BINARY_DIR}/vendor_ledger-config-version.cmake
  DESTINATION ${config_dir} COMPONENT development)

# The pkg-config file, beside the CMake package. Debian's is at /usr for
# good; any other install may be moved (cmake --install --prefix), so the
# file finds the prefix from where it stands.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(SALES_DEBIAN)
  set(PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /root/${pkgconfig_dir} /root)
  set(PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vendor_ledger.pc.in
  ${PROJECT_BINARY_DIR}/vendor_ledger.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vendor_ledger.pc DESTINATION ${pkgconfig_dir}
  COMPONENT development)

# Stripped (cmake --install --strip, and the packages: CPACK_STRIP_FILES) as
# Debian's own tools strip: the programs lose the .comment and .note
# sections too, and the static library its debugging information (a plain
# strip would take the symbol table that linking needs).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${SALES_PROGRAMS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT runtime)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vendor_ledger>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT development)

if(NOT SALES_DEBIAN)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT runtime)
  return()
endif()

# Debian: the licence is in each package's copyright file (DEP-5), with the
# changelog made from CHANGELOG.md, and the lintian overrides a package may
# have.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.py
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${SALES_DEB_RUNTIME} ${PROJECT_VERSION}
    "${SALES_PACKAGE_CONTACT}" ${PROJECT_BINARY_DIR}/debian/changelog
  COMMAND ${SALES_GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.py
  COMMENT "Making the Debian changelog from CHANGELOG.md" VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component runtime development)
  string(TOUPPER ${component} upper)
  set(package ${SALES_DEB_${upper}})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
      COMPONENT ${component})
  endif()
endforeach()
