#!/usr/bin/env bash
# with_xvfb.sh COMMAND [ARG...]: runs COMMAND on a private X server of
# XVFB_SIZE (default 1024x768) and exits with its status.
set -u
. "$(dirname "$0")/harness.sh"
start_xvfb "${XVFB_SIZE:-1024x768}"
"$@"
