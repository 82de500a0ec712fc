#!/usr/bin/env bash
# Qwen Code (pinned in package.json, on Node.js 22) as `qwen --acp` through
# brisel-acp, as the user of its own check (qwen_user.sh: the stand-in
# model), against the stand-in app, with loopback alone: see acp_checks.sh,
# the editors' entries included.
#   acp_qwen.sh <brisel-bridge> <brisel-setup> <brisel-fake-app> <source dir>
offline=1 source "$(dirname "$0")/harness.sh"
ran="$work/ran"
source "$here/qwen_user.sh"
title="Qwen Code $("$tools/qwen" --version 2>/dev/null | tail -1)" source=qwen editors_check=1
agent=("$tools/qwen" --acp)
source "$here/acp_checks.sh"
