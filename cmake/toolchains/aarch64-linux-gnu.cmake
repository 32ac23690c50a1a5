# Cross-builds for 64-bit Arm (Debian's arm64) on another Debian machine with
# crossbuild-essential-arm64 and the arm64 -dev packages installed beside the
# native tools (scripts/package --arch arm64 makes such a root):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake …
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
# CMake finds binutils beside the compiler only by its own guesses; named
# here, CPack and the packaging scripts use the arm64 ones, never the build
# machine's (which cannot read arm64 objects).
foreach(tool ar ranlib nm objcopy objdump readelf strip)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} ${triplet}-${tool} REQUIRED)
endforeach()
# The Debian architecture the package is for.
set(QUILLORY_DEB_ARCH arm64)

# Libraries and headers of the target only (Debian's multiarch folders); the
# build's tools (msgfmt, rsvg-convert, glib-compile-resources…) are the
# build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
set(PKG_CONFIG_EXECUTABLE ${triplet}-pkg-config CACHE FILEPATH "")

# Test programs and ctest's test discovery run the arm64 binaries with this
# emulator when the kernel cannot (no binfmt_misc entry for arm64); a run with
# one of its own (scripts/check-arm64) leaves it empty.
if(DEFINED ENV{QUILLORY_CROSS_EMULATOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR $ENV{QUILLORY_CROSS_EMULATOR})
endif()
