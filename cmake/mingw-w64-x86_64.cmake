# Cross build for Windows x64 with Debian's mingw-w64 (posix threading model), run under Wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically (the C and C++ runtimes and winpthreads included), so a built
# program or plug-in DLL needs only the DLLs that come with Windows. Programs built here run
# through cmake/wine-run.sh, with a Wine prefix of their own inside the build folder; CTest and
# GoogleTest's discovery use it as the cross-compiling emulator.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TC_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs (node, python3) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The Wine prefix lives in the build folder, so a build never touches the user's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")

# pkg-config must not hand the build machine's libraries to the cross compiler.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TC_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
