#!/bin/bash
# The boot test's control shell in a test image, on ttyS1: each line from the
# host is "ID BASE64", a command run as root with bash; its output follows,
# then "@@DONE ID STATUS".
stty raw -echo
while IFS=' ' read -r id command; do
  printf '%s' "$command" | base64 -d >/run/boot-test-command 2>/dev/null
  bash /run/boot-test-command </dev/null 2>&1
  echo "@@DONE $id $?"
done
