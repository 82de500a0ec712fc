#!/usr/bin/env bash
# Kilo Code's CLI (pinned in package.json; its Linux build run directly),
# built on OpenCode's engine, wired by brisel-setup: see opencode_checks.sh.
# Its own parts (its folder, the plugin loaded there, its MCP list, run's
# permission, its interactive UI) in the sessions that show
# them; each costs a quarter of a minute of processor time.
#   kilo.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/@kilocode/cli-linux-x64/bin/kilo" agent=kilo title="Kilo Code" prefix=KILO
source "$here/opencode_checks.sh"
