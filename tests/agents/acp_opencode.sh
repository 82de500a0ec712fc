#!/usr/bin/env bash
# OpenCode (pinned in package.json, its Linux build) as `opencode acp`
# through brisel-acp, as the user of its own check (opencode_user.sh: the
# stand-in model, "bash" set to ask), against the stand-in app, with
# loopback alone: see acp_checks.sh.
#   acp_opencode.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
cli="$here/node_modules/opencode-linux-x64/bin/opencode" agent=opencode title=OpenCode prefix=OPENCODE
source "$here/opencode_user.sh"
title="OpenCode $version" source=opencode
agent=("$cli" acp)
source "$here/acp_checks.sh"
