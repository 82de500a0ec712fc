#!/usr/bin/env bash
# Makes the release tarballs and their SHA-256 sums in OUT:
#   brisel-bridge-VERSION-macos.tar.gz          universal executables (arm64 and
#                                               x86_64, at -O3), cross-built by
#                                               tools/macos/build.sh
#   brisel-bridge-VERSION-linux-ARCH.tar.gz     built here
# each with a .sha256 beside it, and each holding brisel-bridge-VERSION/ with
# bin/ (brisel-bridge, brisel-acp, brisel-setup), share/man/man1/ and
# share/doc/brisel-bridge/ (README.md, LICENSE): `cmake --install`'s layout.
#   tools/release.sh OUT [LINUX_BUILD]
# LINUX_BUILD is a release build tree to pack instead of building one. The
# macOS builds are kept in $BRISEL_MACOS_BUILD (build-macos/), so that a
# second run reuses them. tools/macos/build.sh's settings in the environment
# make a lesser macOS tarball for the test command's check (one
# architecture, -O0); a release is made without them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
linux_build="${2:-}"
version="$(sed -n 's/^project(brisel-bridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="brisel-bridge-$version"
jobs="$( (nproc || sysctl -n hw.ncpu) 2>/dev/null || echo 2)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

pack() {  # pack <staged prefix> <tarball>: the tarball and its checksum
  local stage="$1" tarball="$2"
  rm -rf "${work:?}/$name" && mv "$stage" "$work/$name"
  # Owner, order and times fixed, so that the same tree gives the same bytes.
  tar -C "$work" --owner=0 --group=0 --numeric-owner --sort=name \
      --mtime="@${SOURCE_DATE_EPOCH:-0}" -czf "$out/$tarball" "$name"
  (cd "$out" && sha256sum "$tarball" >"$tarball.sha256")
  rm -rf "${work:?}/$name"
  echo "$out/$tarball"
}

# macOS: the first architecture's tree installs the layout, then each
# executable is replaced by the one built to ship (universal). Nothing is
# stripped: that would break the arm64 slices' code signatures.
macos="${BRISEL_MACOS_BUILD:-$root/build-macos}"
"$root/tools/macos/build.sh" "$macos"
read -r first _ <<<"${BRISEL_MACOS_ARCHS:-arm64 x86_64}"
cmake --install "$macos/$first" --prefix "$work/macos" >/dev/null
for exe in brisel-bridge brisel-acp brisel-setup; do
  cp "$macos/bin/$exe" "$work/macos/bin/$exe"
done
pack "$work/macos" "$name-macos.tar.gz"

# Linux: this machine's architecture.
if [ -z "$linux_build" ]; then
  linux_build="$work/linux-build"
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DBRISEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$linux_build" -j "$jobs" >/dev/null
fi
cmake --install "$linux_build" --prefix "$work/linux" --strip >/dev/null
pack "$work/linux" "$name-linux-$(uname -m).tar.gz"
