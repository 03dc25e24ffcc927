# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, for std::thread and std::mutex). Libraries are looked up in the
# MinGW sysroot and in KIVRANE_WINDOWS_PREFIX, where scripts/windows
# installs the dependencies it builds from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kivrane_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kivrane_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kivrane_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kivrane_mingw_triple}-windres)

set(KIVRANE_WINDOWS_PREFIX "$ENV{KIVRANE_WINDOWS_PREFIX}"
    CACHE PATH "Prefix holding the dependencies built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIVRANE_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${kivrane_mingw_triple})
if(KIVRANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KIVRANE_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run without MinGW's runtime DLLs beside them: under Wine a
# missing DLL ends the program with status 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the built programs under Wine, in a prefix
# of the build folder's own. The dependencies' builds (scripts/windows)
# set KIVRANE_NO_WINE: a check that would run a program there must have
# its answer given, rather than start a Wine prefix for each package.
find_program(KIVRANE_WINE NAMES wine)
if(KIVRANE_WINE AND NOT "$ENV{KIVRANE_NO_WINE}")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wine")
endif()

# pkg-config reads the Windows libraries' files alone, never the build
# machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${KIVRANE_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${kivrane_mingw_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
