# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads variant,
# the only one with std::thread). Libraries and headers come only from mingw's own
# root and from the project's dependency prefix that scripts/build-windows.sh makes,
# never from the build machine's /usr/include. The tests and the built tools run
# under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VTQ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VTQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VTQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VTQ_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VTQ_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VTQ_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependency prefix (googletest, SQLite, CLI11, nlohmann-json built or staged for
# mingw by scripts/build-windows.sh, in ~/.cache/vtq4620/windows-deps/prefix unless
# VTQ_WINDOWS_DEPS names another). The toolchain file is read again by every
# try_compile, so the place comes from the environment, not from a cache variable.
if(NOT VTQ_WINDOWS_DEPS)
  if(DEFINED ENV{VTQ_WINDOWS_DEPS})
    set(VTQ_WINDOWS_DEPS "$ENV{VTQ_WINDOWS_DEPS}")
  else()
    set(VTQ_WINDOWS_DEPS "$ENV{HOME}/.cache/vtq4620/windows-deps/prefix")
  endif()
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VTQ_MINGW_TRIPLET} ${VTQ_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the prefix's .pc files, never the build machine's.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")
set(ENV{PKG_CONFIG_LIBDIR} "${VTQ_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One static exe: no libstdc++, libgcc or winpthread DLL to carry along.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Built tools and tests (gtest's test listing, ctest) run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
