#!/usr/bin/env bash
# Installs what building brisel-bridge needs, when missing, and defines
# build_tree; for the demo, it then builds into build/ (or $BUILD_DIR).
# Sourced by tools/demo.sh and tools/test.sh.
#   BRISEL_FOR=demo  a compiler, CMake, nlohmann/json, toml++ and CLI11;
#                    builds the bridge and the stand-in app only
#   BRISEL_FOR=test  (the default) also scdoc, GoogleTest, clang with its
#                    sanitizer and libFuzzer runtimes, LLVM's Mach-O tools
#                    for the macOS build, and on Debian dpkg-dev, file and
#                    lintian for the package; on Linux OpenSSH's server
#                    and client for the remote checks
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

have_header() {  # have_header <header> : can the C++ compiler find it?
  printf '#include <%s>\n' "$1" | c++ -std=c++20 -x c++ -E - >/dev/null 2>&1
}

BRISEL_FOR="${BRISEL_FOR:-test}"
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || missing+=(g++)
if command -v c++ >/dev/null; then
  have_header nlohmann/json.hpp || missing+=(nlohmann-json)
  have_header toml++/toml.h || missing+=(tomlplusplus)
  have_header CLI/CLI.hpp || missing+=(cli11)
  [ "$BRISEL_FOR" = demo ] || have_header gtest/gtest.h || missing+=(googletest)
fi
if [ "$BRISEL_FOR" != demo ]; then
  command -v scdoc >/dev/null || missing+=(scdoc)
  # Building and checking the Debian package (where packages are Debian's).
  if command -v dpkg >/dev/null; then
    command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
    command -v file >/dev/null || missing+=(file)
    command -v lintian >/dev/null || missing+=(lintian)
  fi
  # The macOS cross-build joins and reads Mach-O executables with LLVM's tools.
  if [ "$(uname)" = Linux ] && ! command -v llvm-lipo >/dev/null &&
     ! ls /usr/bin/llvm-lipo-* >/dev/null 2>&1; then
    missing+=(llvm)
  fi
fi
have_fuzzer() {  # can clang++ build a libFuzzer target?
  command -v clang++ >/dev/null &&
    printf '#include <fuzzer/FuzzedDataProvider.h>\n#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t){return 0;}\n' |
      clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null >/dev/null 2>&1
}
if [ "$BRISEL_FOR" != demo ] && [ "$(uname)" = Linux ]; then
  # The quick loop builds nothing with clang.
  [ "${BRISEL_QUICK:-0}" = 1 ] || have_fuzzer || missing+=(clang)
  # The remote checks run a real sshd and ssh (a Mac has both).
  [ -x /usr/sbin/sshd ] || missing+=(openssh-server)
  command -v ssh >/dev/null || missing+=(openssh-client)
  # Some agents' checks bring up loopback in a network namespace.
  command -v ip >/dev/null || [ -x /usr/sbin/ip ] || [ -x /sbin/ip ] || missing+=(iproute2)
fi

if [ ${#missing[@]} -gt 0 ]; then
  if command -v apt-get >/dev/null; then
    pkgs=()
    for m in "${missing[@]}"; do
      case "$m" in
        nlohmann-json) pkgs+=(nlohmann-json3-dev) ;;
        googletest) pkgs+=(libgtest-dev libgmock-dev) ;;
        tomlplusplus) pkgs+=(libtomlplusplus-dev) ;;
        cli11) pkgs+=(libcli11-dev) ;;
        clang) pkgs+=(clang libclang-rt-dev) ;;
        *) pkgs+=("$m") ;;
      esac
    done
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
      echo "Missing: ${pkgs[*]}. Install them as root: apt-get install -y ${pkgs[*]}" >&2
      exit 1
    fi
    echo "Installing ${pkgs[*]} ..."
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${pkgs[@]}" >/dev/null
  elif command -v brew >/dev/null; then
    pkgs=()
    for m in "${missing[@]}"; do
      case "$m" in
        g++|clang) echo "Install the Xcode command line tools: xcode-select --install" >&2; exit 1 ;;
        llvm) ;;  # Apple's own lipo and otool serve on a Mac
        *) pkgs+=("$m") ;;
      esac
    done
    echo "Installing ${pkgs[*]} ..."
    brew install "${pkgs[@]}"
  else
    echo "Missing: ${missing[*]}. Install them with your package manager." >&2
    exit 1
  fi
fi

CORES="$( (nproc || sysctl -n hw.ncpu) 2>/dev/null || echo 2)"
build_tree() {  # build_tree <dir> [cmake options...] [-- cmake --build options...]
  local dir="$1"; shift
  local options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j "$CORES" "$@" >/dev/null
}

# The demo's build; tools/test.sh makes its own builds.
if [ "$BRISEL_FOR" = demo ]; then
  build_tree "$BUILD_DIR" -DBRISEL_BUILD_TESTS=OFF -- --target brisel-bridge brisel-fake-app
fi
