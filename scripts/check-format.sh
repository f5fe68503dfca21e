#!/usr/bin/env bash
# Checks that every tracked C++ source (git ls-files '*.cpp' '*.h') is as clang-format, with the
# repository's .clang-format, would write it. Names each file that is not and exits 1; `make format`
# rewrites them. Run by `make test` (the CTest case format.clang_format) and by `make format-check`.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1

command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/install-deps.sh)" >&2; exit 1; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "check-format: $root is not a git checkout: the tracked sources are unknown" >&2; exit 1; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
present=()
for f in "${files[@]}"; do
    [ -f "$f" ] && present+=("$f")  # a file deleted but not yet committed is not checked
done
[ ${#present[@]} -gt 0 ] || { echo "check-format: no tracked C++ sources found" >&2; exit 1; }

# One run over every file (under a second); each violation is reported as
# "FILE:LINE:COL: error: code should be clang-formatted [-Wclang-format-violations]".
if report=$(clang-format --dry-run -Werror "${present[@]}" 2>&1); then
    echo "check-format: ${#present[@]} files formatted"
    exit 0
fi
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -eq 0 ]; then
    # Not a formatting difference (a bad .clang-format, an unreadable file): show what it said.
    printf '%s\n' "$report" >&2
    echo "check-format: clang-format failed" >&2
    exit 1
fi
echo "check-format: ${#bad[@]} of ${#present[@]} files are not formatted (make format rewrites them):" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
