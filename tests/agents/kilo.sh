#!/usr/bin/env bash
# Kilo's CLI (pinned in package.json; its Linux build run directly), built on
# OpenCode, with the same plugin: see opencode_run.sh.
#   kilo.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/@kilocode/cli-linux-x64/bin/kilo" agent=kilo title=Kilo prefix=KILO only_allow=1
source "$here/opencode_run.sh"
