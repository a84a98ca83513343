# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the package
# g++-mingw-w64-x86-64). The posix-threads flavour of the compiler, because
# GCC 12's other flavour has no std::thread nor std::this_thread::sleep_for.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically, so that each .exe runs alone, without
# the compiler's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Headers and libraries for Windows only from the mingw tree; programs
# (the build's own tools) from the build machine. nlohmann-json, header-only,
# comes from the build machine: src/vendor_ledger/CMakeLists.txt copies just
# its own headers out of /usr/include, so that no C library header of the
# build machine reaches this compiler.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run through Wine when there is one (gtest_discover_tests and ctest
# use it); on Windows itself this stays empty.
find_program(SALES_WINE NAMES wine wine64)
if(SALES_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SALES_WINE})
endif()
