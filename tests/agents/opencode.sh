#!/usr/bin/env bash
# OpenCode (pinned in package.json; its Linux build run directly), wired by
# brisel-setup: see opencode_checks.sh.
#   opencode.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/opencode-linux-x64/bin/opencode" agent=opencode title=OpenCode prefix=OPENCODE every_session=1
source "$here/opencode_checks.sh"
