#!/usr/bin/env bash
# The release tarballs, as a user downloads them: tools/release.sh makes the
# macOS one (cross-built, universal) and the Linux one from this build; each
# must hold exactly the installed layout, match its checksum, and carry
# executables for the right systems: the macOS architectures built
# (BRISEL_MACOS_ARCHS, both unless the test command asks for arm64 alone),
# with the code signature macOS needs on arm64, and a Linux bridge that runs.
# Exits 77 (skipped) when the macOS compiler cannot be installed.
#   release_check.sh <build dir> <version> [OUT]
# OUT keeps the tarballs and their sums, checked (the release workflow
# attaches them to the release).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" version="$2" keep=""
[ -z "${3:-}" ] || keep="$(mkdir -p "$3" && cd "$3" && pwd)" || { echo "FAIL: $3 cannot be made" >&2; exit 1; }
read -r -a archs <<<"${BRISEL_MACOS_ARCHS:-arm64 x86_64}"
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(uname -s)-$(uname -m)" != Linux-x86_64 ]; then
  echo "The macOS cross-build runs on x86_64 Linux (a Mac builds natively): skipped."
  exit 77
fi
tool() {  # the LLVM tool $1, versioned or not
  command -v "$1" 2>/dev/null || ls /usr/bin/"$1"-* 2>/dev/null | sort -V | tail -1
}
lipo="$(tool llvm-lipo)" objdump="$(tool llvm-objdump)"
[ -n "$lipo" ] && [ -n "$objdump" ] || fail "LLVM's llvm-lipo and llvm-objdump are missing (tools/prepare.sh installs llvm)"

out="$(mktemp -d /tmp/brisel-release.XXXXXX)"
trap 'rm -rf "$out"' EXIT
"$here/../tools/release.sh" "$out/dist" "$build" >"$out/release.log" 2>&1
status=$?
[ $status -eq 77 ] && { cat "$out/release.log"; exit 77; }
[ $status -eq 0 ] || { cat "$out/release.log"; fail "tools/release.sh failed"; }
cat "$out/release.log"

name="brisel-bridge-$version"
layout="$name/
$name/bin/
$name/bin/brisel-acp
$name/bin/brisel-bridge
$name/bin/brisel-setup
$name/share/
$name/share/doc/
$name/share/doc/brisel-bridge/
$name/share/doc/brisel-bridge/CONTRIBUTING.md
$name/share/doc/brisel-bridge/LICENSE
$name/share/doc/brisel-bridge/README.md
$name/share/doc/brisel-bridge/doc/
$name/share/doc/brisel-bridge/doc/agents.md
$name/share/doc/brisel-bridge/doc/design.md
$name/share/doc/brisel-bridge/doc/remote.md
$name/share/man/
$name/share/man/man1/
$name/share/man/man1/brisel-acp.1.gz
$name/share/man/man1/brisel-bridge.1.gz
$name/share/man/man1/brisel-setup.1.gz"
cd "$out/dist"
for tarball in "$name-macos.tar.gz" "$name-linux-$(uname -m).tar.gz"; do
  [ -f "$tarball" ] || fail "$tarball was not made"
  sha256sum -c "$tarball.sha256" >/dev/null || fail "$tarball does not match $tarball.sha256"
  [ "$(tar -tzf "$tarball")" = "$layout" ] || { tar -tzf "$tarball"; fail "$tarball: not the installed layout"; }
  mkdir -p "$out/${tarball%%.tar.gz}" && tar -C "$out/${tarball%%.tar.gz}" -xzf "$tarball"
done

mac="$out/$name-macos/$name"
expected="$(printf '%s\n' "${archs[@]}" | sort | xargs)"
for exe in brisel-bridge brisel-acp brisel-setup; do
  built="$("$lipo" -archs "$mac/bin/$exe" | tr ' ' '\n' | sort | xargs)"
  [ "$built" = "$expected" ] || fail "macOS $exe: architectures \"$built\", not \"$expected\""
  for arch in "${archs[@]}"; do
    "$objdump" --macho --private-headers --arch="$arch" "$mac/bin/$exe" | grep -q 'cmd LC_MAIN' ||
      fail "macOS $exe: the $arch slice is not an executable"
    [ "$arch" != arm64 ] ||
      "$objdump" --macho --private-headers --arch=arm64 "$mac/bin/$exe" | grep -q 'cmd LC_CODE_SIGNATURE' ||
      fail "macOS $exe: the arm64 slice has no code signature, and macOS would not run it"
  done
done
echo "macOS: brisel-bridge, brisel-acp and brisel-setup are executables for $expected$(printf '%s\n' "${archs[@]}" | grep -qx arm64 && echo ", arm64 signed")"

linux="$out/$name-linux-$(uname -m)/$name"
[ "$("$linux/bin/brisel-bridge" --version)" = "brisel-bridge $version" ] || fail "the Linux tarball's bridge does not run"
[ "$(gzip -dc "$mac/share/man/man1/brisel-setup.1.gz" | head -c 3)" = ".\\\"" ] || fail "the macOS tarball's man page is not roff"
for page in README.md CONTRIBUTING.md doc/agents.md doc/design.md doc/remote.md; do
  cmp -s "$mac/share/doc/brisel-bridge/$page" "$here/../$page" || fail "$page in the tarball is not this one"
done
echo "Linux: brisel-bridge --version runs"
if [ -n "$keep" ]; then
  cp "$out/dist/"*.tar.gz "$out/dist/"*.sha256 "$keep/" || fail "the tarballs could not be kept in $keep"
fi
