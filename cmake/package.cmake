# Packages, built first by the `package` target:
#   Linux:    scripts/package, which configures build-package/ for Debian
#             (SALES_DEBIAN, a release build with Debian's hardening flags),
#             builds it and makes sales_<version>_<arch>.deb (the programs)
#             and libvendor-ledger-dev_<version>_<arch>.deb (the library)
#   Windows:  cmake --build build-windows --target package
#             sales-<version>-win64.zip
set(CPACK_PACKAGE_NAME sales)
set(CPACK_PACKAGE_VENDOR "Cindermoss Software (Pty) Ltd")
set(CPACK_PACKAGE_CONTACT "${SALES_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "books of the licence keys sold")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# A .deb from a tree not configured for Debian would hold the library
# outside the multiarch folder and no copyright or changelog: cpack refuses.
file(WRITE ${PROJECT_BINARY_DIR}/cpack-project-config.cmake "
set(SALES_DEBIAN ${SALES_DEBIAN})
if(CPACK_GENERATOR STREQUAL \"DEB\" AND NOT SALES_DEBIAN)
  message(FATAL_ERROR \"This tree is not configured for Debian packages: run scripts/package\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project-config.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE ${SALES_DEB_RUNTIME})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Each package's description below starts with its own summary line; a
  # false summary here keeps CPack from putting the project's in front.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
  # The programs' shared libraries (the C++ runtime, ICU) are found by
  # dpkg-shlibdeps, as for any Debian package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # This CPack has no setting for the Multi-Arch field, so it rides on the
  # line before it. The programs serve any architecture's packages
  # (foreign); the library's package installs beside the same package of
  # other architectures (same): its files are in the multiarch folder or the
  # same bytes on every architecture.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${SALES_DEB_RUNTIME})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_PRIORITY "optional\nMulti-Arch: foreign")
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "books of the licence keys sold
`sales` reads the ledger keys-issued.jsonl in the current folder: every sale
with its totals, the unpaid ones, marking one paid and writing a receipt.
`record-sale` appends a new sale to it.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${SALES_DEB_DEVELOPMENT})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_PRIORITY "optional\nMulti-Arch: same")
  # The static library leaves ICU to the program that links it.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "ledger library of the sales program
vendor_ledger reads, rewrites and appends to the ledger of licence keys
sold (keys-issued.jsonl): a static library, its C++23 headers, a CMake
package (find_package(vendor_ledger)) and a pkg-config file (vendor_ledger).")
endif()
include(CPack)
