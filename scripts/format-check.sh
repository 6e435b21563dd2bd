#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted by the checked-in .clang-format
# (clang-format 14); lists the files that are not and fails. To fix them:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cd "$root"

# One run over all files; each unformatted spot is reported as "<file>:<line>:<col>: error: ...".
report=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1 >/dev/null) && status=0 || status=$?
if ((status == 0)); then
  echo "format check: all files formatted"
  exit 0
fi
files=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -z "$files" ]; then
  # clang-format failed for another reason (a file it cannot read, a bad .clang-format).
  printf '%s\n' "$report" >&2
  exit "$status"
fi
echo "format check: $(printf '%s\n' "$files" | wc -l) file(s) not formatted with .clang-format:" >&2
printf '%s\n' "$files" | sed 's/^/  /' >&2
exit 1
