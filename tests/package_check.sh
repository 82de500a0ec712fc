#!/usr/bin/env bash
# Builds the Debian package and the tarball from a build tree, checks the
# package with lintian, installs it into a fresh dpkg root, runs the
# installed programs against the stand-in app, and removes it again.
#   package_check.sh <build dir> <brisel-fake-app> <version>
# Exits 77 (skipped) where there is no dpkg.
set -euo pipefail
build="$1"
app="$2"
version="$3"
if [ "$(uname)" != Linux ] || ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "no dpkg here: the Debian package is not built"
  exit 77
fi
work="$(mktemp -d /tmp/brisel-pkg.XXXXXX)"
app_pid=""
trap '[ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/out/*.deb)"
tgz="$(ls "$work"/out/*.tar.gz)"

echo "== metadata"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
depends="$(dpkg-deb -f "$deb" Depends)"
# brisel-setup's libraries, and nothing for the static bridge.
for lib in libc6 libstdc++6 libtomlplusplus3; do
  case "$depends" in *"$lib "*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed (tools/prepare.sh installs it)"
# One run (lintian takes seconds): its report shown, its status kept
# (overridden tags, such as the static bridge, stay out of both).
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 || lintian_status=$?
grep -v 'root privileges' "$work/lintian.out" || true
[ "$lintian_status" = 0 ] || fail "lintian reports errors"

echo "== install into a fresh root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has no libc6 and friends: check them against this machine instead.
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
  dpkg-query -W -f '${Status}\n' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
    fail "dependency $dep is not installed on this machine"
done
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
for f in usr/bin/brisel-bridge usr/bin/brisel-acp usr/bin/brisel-setup usr/share/man/man1/brisel-bridge.1.gz \
         usr/share/man/man1/brisel-acp.1.gz \
         usr/share/man/man1/brisel-setup.1.gz usr/share/doc/brisel-bridge/copyright \
         usr/share/doc/brisel-bridge/README.md usr/share/doc/brisel-bridge/doc/agents.md; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done

echo "== the installed programs"
out="$("$root/usr/bin/brisel-bridge" --version </dev/null)"
[ "$out" = "brisel-bridge $version" ] || fail "brisel-bridge --version printed '$out'"
[ "$("$root/usr/bin/brisel-setup" --version)" = "brisel-setup $version" ] || fail "brisel-setup --version"
[ "$("$root/usr/bin/brisel-acp" --version)" = "brisel-acp $version" ] || fail "brisel-acp --version"
home="$work/home"
mkdir -p "$home"
HOME="$home" "$app" --allow --ready "$work/ready" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 500); do [ -e "$work/ready" ] && break; sleep 0.01; done
[ -e "$work/ready" ] || fail "the stand-in app did not start"
hook() {  # hook <event json> <arguments...>: prints stdout, fails on stderr or a non-zero status
  local event="$1"; shift
  printf '%s' "$event" | HOME="$home" "$root/usr/bin/brisel-bridge" "$@" 2>"$work/stderr"
  local status=$?
  [ "$status" = 0 ] || fail "brisel-bridge $* exited with $status"
  [ -s "$work/stderr" ] && fail "brisel-bridge $* wrote to stderr"
  return 0
}
out="$(hook '{"hook_event_name":"Notification","message":"Build finished"}' claude Notification)"
[ -z "$out" ] || fail "a notification printed '$out'"
out="$(hook '{"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"make"}}' claude PermissionRequest)"
[ "$out" = '{"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}}' ] ||
  fail "the permission request printed '$out'"
for _ in $(seq 500); do [ "$(wc -l <"$work/app.log")" -ge 2 ] && break; sleep 0.01; done
grep -q '"brisel_event":"Notification"' "$work/app.log" || fail "the app did not get the notification"
grep -q '"message":"Build finished"' "$work/app.log" || fail "the notification lost its message"
grep -q '"wait":true' "$work/app.log" || fail "the app was not asked"
echo "the installed bridge forwarded a notification and printed the user's Allow"

echo "== remove"
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null --purge brisel-bridge >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
left="$(cd "$root" && find . -path ./var -prune -o ! -type d -print)"
[ -z "$left" ] || fail "left behind after removal: $left"
left="$(cd "$root" && find . -path ./var -prune -o -type d ! -name . -print)"
[ -z "$left" ] || fail "folders left behind after removal: $left"

echo "== the tarball"
tar -xzf "$tgz" -C "$work"
top="$work/$(basename "$tgz" .tar.gz)"
for f in bin/brisel-bridge bin/brisel-acp bin/brisel-setup share/man/man1/brisel-bridge.1.gz share/doc/brisel-bridge/LICENSE; do
  [ -f "$top/$f" ] || fail "the tarball lacks $f"
done
[ "$("$top/bin/brisel-bridge" --version </dev/null)" = "brisel-bridge $version" ] || fail "tarball's brisel-bridge --version"
echo "package checks passed"
