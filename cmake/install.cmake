# What `cmake --install` puts where. On Linux: the programs, their manual
# pages and documents (component `runtime`), and the ledger library with its
# public headers and CMake package (component `development`), so that
# another project can find_package(vendor_ledger). On Windows: the
# programs, the script that records a sale, the README and the licence, side
# by side, as the zip hands them to a seller.
include(CMakePackageConfigHelpers)

if(WIN32)
  # Batch files want CRLF line ends whatever the checkout has: with bare line
  # feeds cmd.exe can miss a label.
  configure_file(${PROJECT_SOURCE_DIR}/src/bin/record-sale/issue-key.cmd
    ${PROJECT_BINARY_DIR}/issue-key.cmd @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS sales sales-books record-sale RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/issue-key.cmd ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  return()
endif()

install(TARGETS sales sales-books record-sale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_BINARY_DIR}/man/sales.1 ${PROJECT_BINARY_DIR}/man/sales-books.1
  ${PROJECT_BINARY_DIR}/man/record-sale.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/examples/keys-issued.jsonl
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
