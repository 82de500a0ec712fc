#!/usr/bin/env bash
# Kilo Code's CLI (pinned in package.json; its Linux build run directly),
# built on OpenCode's engine, wired by brisel-setup: see opencode_checks.sh.
#   kilo.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/@kilocode/cli-linux-x64/bin/kilo" agent=kilo title="Kilo Code" prefix=KILO
source "$here/opencode_checks.sh"
