# What the Windows x64 build (cmake/mingw-w64-x86_64.cmake) needs beyond the toolchain: the
# packages that Debian ships only for the build machine, made usable by the cross compiler.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No emulator for the Windows programs: tests cannot run (use the toolchain file "
                  "cmake/mingw-w64-x86_64.cmake, which runs them under Wine).")
endif()

# Windows 7 and later; the Win32 calls are made in their UTF-16 ("W") form by name, so UNICODE
# is not defined. The math constants (M_PI, M_LN2) that glibc offers by default are opt-in here.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN _USE_MATH_DEFINES)

# GCC for Windows does not align the stack to 32 bytes for AVX values, yet spills them with aligned
# moves, which fault on a misaligned slot (the compressor's AVX2 path). The assembler writes every
# aligned vector move as an unaligned one, which costs nothing on aligned data.
add_compile_options(-Wa,-muse-unaligned-vector-move)

# nlohmann-json is header-only: its Debian headers serve the cross compiler too. They are reached
# through a folder that holds nothing but nlohmann/, so that no other header of the build
# machine's /usr/include can shadow a mingw-w64 one.
set(TC_JSON_HEADERS /usr/include/nlohmann)
if(NOT EXISTS ${TC_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann-json is missing: install nlohmann-json3-dev (scripts/setup.sh).")
endif()
file(STRINGS ${TC_JSON_HEADERS}/detail/abi_macros.hpp tc_json_version_lines
     REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" tc_json_version "${tc_json_version_lines}")
if(tc_json_version VERSION_LESS 3.11)
  message(FATAL_ERROR "nlohmann-json 3.11 or later is needed, ${TC_JSON_HEADERS} holds ${tc_json_version}.")
endif()
set(tc_json_include ${CMAKE_BINARY_DIR}/cross-include/nlohmann-json)
file(MAKE_DIRECTORY ${tc_json_include})
file(CREATE_LINK ${TC_JSON_HEADERS} ${tc_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${tc_json_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${tc_json_include})

# GoogleTest has no mingw-w64 package: it is built from the sources that libgtest-dev installs.
if(TC_BUILD_TESTS)
  set(TC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
  if(NOT EXISTS ${TC_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources are missing: install libgtest-dev (scripts/setup.sh).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${TC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Google Benchmark has no mingw-w64 build here; speed is measured in the Linux build.
if(TC_BUILD_BENCH)
  message(STATUS "Benchmarks are built on Linux only")
  set(TC_BUILD_BENCH OFF)
endif()
