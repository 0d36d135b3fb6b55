#!/usr/bin/env bash
# with_xvfb.sh [WIDTHxHEIGHT] COMMAND [ARG...]: runs COMMAND on a private X
# server of that size (default 1024x768) and exits with its status.
set -u
. "$(dirname "$0")/../scripts/x_session.sh"
size=1024x768
if [[ ${1:-} =~ ^[0-9]+x[0-9]+$ ]]; then
  size=$1
  shift
fi
start_xvfb "$size"
"$@"
