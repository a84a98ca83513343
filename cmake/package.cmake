# Packages, from a built tree:
#   Linux:    cpack -G DEB   sales_<version>_<arch>.deb (the programs) and
#                            libvendor-ledger-dev_<version>_<arch>.deb (the library)
#   Windows:  cpack -G ZIP   sales-<version>-win64.zip
set(CPACK_PACKAGE_NAME sales)
set(CPACK_PACKAGE_VENDOR "Cindermoss Software (Pty) Ltd")
set(CPACK_PACKAGE_CONTACT "Cindermoss Software (Pty) Ltd <accounts@cindermoss.co.za>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "the books of the licence keys sold")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Each package's description below starts with its own summary line; a
  # false summary here keeps CPack from putting the project's in front.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
  # The programs' shared libraries (the C++ runtime, ICU) are found by
  # dpkg-shlibdeps, as for any Debian package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME sales)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "the books of the licence keys sold
`sales` reads the ledger keys-issued.jsonl in the current folder: every sale
with its totals, the unpaid ones, marking one paid and writing a receipt.
`sales-books` gives totals per month and tax year, debts by age, renewals
due, exports and a check. `record-sale` appends a new sale to it.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvendor-ledger-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # The static library leaves ICU to the program that links it.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "the ledger library of the sales program
vendor_ledger reads, rewrites and appends to the ledger of licence keys
sold (keys-issued.jsonl): a static library, its C++23 headers and a CMake
package (find_package(vendor_ledger)).")
endif()
include(CPack)
