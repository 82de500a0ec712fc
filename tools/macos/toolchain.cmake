# Cross-builds brisel-bridge for macOS on Linux with zig's clang, libc++ and
# macOS headers (tools/macos/package.json). Pick the architecture with
# -DBRISEL_MACOS_ARCH=arm64 or x86_64; tools/macos/build.sh does it all.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)  # macOS 11, the oldest release with arm64 Macs
if(NOT BRISEL_MACOS_ARCH)
  set(BRISEL_MACOS_ARCH arm64)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRISEL_MACOS_ARCH BRISEL_MACOS_DEPS)
set(CMAKE_SYSTEM_PROCESSOR ${BRISEL_MACOS_ARCH})
if(BRISEL_MACOS_ARCH STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0-none)
else()
  set(zig_target x86_64-macos.11.0-none)
endif()

set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_CXX_COMPILER_TARGET ${zig_target})
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig-ranlib CACHE FILEPATH "")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")

# Nothing from the build machine's own headers and libraries: the
# dependencies come from BRISEL_MACOS_DEPS, which build.sh fills.
set(CMAKE_FIND_ROOT_PATH ${BRISEL_MACOS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The dependencies: headers of the build machine's packages, through the
# configurations beside this file.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake)
set(tomlplusplus_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake)
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake)
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/cmake)

# zig builds its C++ runtime (libc++, libc++abi, compiler-rt) for the
# optimisation level of the link: every link, CMake's own probes included,
# asks for the one the build compiles with (BRISEL_MACOS_OPTIMIZE, -O3
# unless tools/macos/build.sh is told otherwise), so that the runtime is
# built once per architecture, not twice.
if(NOT BRISEL_MACOS_OPTIMIZE)
  set(BRISEL_MACOS_OPTIMIZE -O3)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRISEL_MACOS_OPTIMIZE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${BRISEL_MACOS_OPTIMIZE}")
# zig's clang writes debug information unless told not to, which took a
# quarter of the compiler's time; the executables ship without it, as from
# CMake's release builds elsewhere.
set(CMAKE_CXX_FLAGS_INIT "-g0")
