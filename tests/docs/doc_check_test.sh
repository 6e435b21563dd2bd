#!/usr/bin/env bash
# The page check must fail on a page that names a file or function that is gone, and pass on
# one whose names all exist.
set -euo pipefail
check="$1"
page=$(mktemp --suffix=.md)
trap 'rm -f "$page"' EXIT

printf 'Bodies live in `shell/groups/menu_group.cpp` and use `GroupHandle::find_window`.\n' >"$page"
python3 "$check" "$page"

printf 'Bodies live in `shell/groups/menu_groupp.cpp` and use `GroupHandle::find_windoww`.\n' >"$page"
if out=$(python3 "$check" "$page"); then
  echo "the check passed a page with a renamed file and function:"; echo "$out"; exit 1
fi
grep -q '`shell/groups/menu_groupp.cpp`: no such file or folder' <<<"$out"
grep -q 'no source names `find_windoww`' <<<"$out"
echo "doc check test: passed"
