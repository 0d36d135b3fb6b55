#!/usr/bin/env bash
# Every shell file of the tree (those git tracks, under SOURCE_DIR) checked
# by shellcheck with the tree's .shellcheckrc. A shell file is one named *.sh
# or *.sh.in, or one whose first line runs sh or bash; the sourced ones, which
# have no such line, are bash's. Files that SKIP lists (space-separated
# paths) are left out.
set -uo pipefail
. "$(dirname "$0")/harness.sh"
: "${SOURCE_DIR:?names the top of the tree (from CTest)}"
cd "$SOURCE_DIR" || fail "no tree at $SOURCE_DIR"
command -v shellcheck >/dev/null || fail "shellcheck is missing (Debian package shellcheck; make test installs it)"
tracked=$(git ls-files) || fail "$SOURCE_DIR is not a git checkout, whose files name the shell files"

checked=0
failed=()
while IFS= read -r file; do
  [[ " ${SKIP:-} " == *" $file "* ]] && continue
  first=$(head -n 1 "$file")
  if [[ $first =~ ^\#!.*[/\ ](ba)?sh([[:space:]]|$) ]]; then
    shell=()
  elif [[ $file == *.sh || $file == *.sh.in ]]; then
    shell=(--shell=bash)
  else
    continue
  fi
  checked=$((checked + 1))
  shellcheck "${shell[@]}" "$file" || failed+=("$file")
done <<<"$tracked"
[ "$checked" -gt 0 ] || fail "no shell file found in $SOURCE_DIR"
[ ${#failed[@]} -eq 0 ] || fail "shellcheck finds faults in ${failed[*]}"
echo "shellcheck finds nothing in $checked shell files"
