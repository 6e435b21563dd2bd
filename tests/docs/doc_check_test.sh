#!/usr/bin/env bash
# The page check must fail on a page that names a file or function that is gone, and pass on
# one whose names all exist.
set -euo pipefail
check="$1"
page=$(mktemp --suffix=.md)
trap 'rm -f "$page"' EXIT

printf 'Bodies live in `shell/groups/menu_group.cpp` and use `GroupHandle::find_window`.\n' >"$page"
python3 "$check" "$page"

# The renamed names are put together here, so this file itself does not name them.
file="menu_group""p.cpp"
function="find_window""w"
printf 'Bodies live in `shell/groups/%s` and use `GroupHandle::%s`.\n' "$file" "$function" >"$page"
if out=$(python3 "$check" "$page"); then
  echo "the check passed a page with a renamed file and function:"; echo "$out"; exit 1
fi
grep -qF "\`shell/groups/$file\`: no such file or folder" <<<"$out"
grep -qF "no source names \`$function\`" <<<"$out"
echo "doc check test: passed"
