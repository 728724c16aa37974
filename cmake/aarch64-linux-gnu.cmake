# The phones' processor: Debian's aarch64 cross compiler (crossbuild-essential-arm64)
# against Debian's arm64 packages, installed side by side with the native ones
# (scripts/arm64.sh). ctest runs every test program through qemu's user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: the arm64 libraries, their CMake packages and their pkg-config files live
# in the aarch64-linux-gnu folders of /usr; the native ones are never searched first.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the arm64 packages")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# prometheus-cpp-dev cannot be installed for two architectures at once; its headers are
# the native package's (the same for both), and these files name the arm64 libraries
# that Debian's runtime packages hold. Only on the first reading in a CMake run: the file
# is read again for every try_compile, each in a scratch folder that is then removed.
if(NOT DEFINED ENV{SPOOKER_ARM64_PKGCONFIG})
  set(ENV{SPOOKER_ARM64_PKGCONFIG} "${CMAKE_BINARY_DIR}/arm64-pkgconfig")
endif()
set(spooker_arm64_pc "$ENV{SPOOKER_ARM64_PKGCONFIG}")
set(spooker_arm64_lib /usr/lib/aarch64-linux-gnu)
if(EXISTS "${spooker_arm64_lib}/libprometheus-cpp-pull.so.1.0")
  # The links the -dev package would have made, so the libraries link by name (and
  # after the objects that need them).
  file(MAKE_DIRECTORY "${spooker_arm64_pc}")
  foreach(part core pull)
    if(NOT EXISTS "${spooker_arm64_pc}/libprometheus-cpp-${part}.so")
      file(CREATE_LINK "${spooker_arm64_lib}/libprometheus-cpp-${part}.so.1.0"
           "${spooker_arm64_pc}/libprometheus-cpp-${part}.so" SYMBOLIC)
    endif()
  endforeach()
  file(WRITE "${spooker_arm64_pc}/prometheus-cpp-core.pc"
       "Name: prometheus-cpp-core\nDescription: arm64 runtime library\nVersion: 1.0.1\n"
       "Cflags:\nLibs: -L${spooker_arm64_pc} -lprometheus-cpp-core -lpthread\n")
  file(WRITE "${spooker_arm64_pc}/prometheus-cpp-pull.pc"
       "Name: prometheus-cpp-pull\nDescription: arm64 runtime library\nVersion: 1.0.1\n"
       "Requires: prometheus-cpp-core\nCflags:\nLibs: -L${spooker_arm64_pc} -lprometheus-cpp-pull\n")
  set(ENV{PKG_CONFIG_PATH} "${spooker_arm64_pc}")
endif()
