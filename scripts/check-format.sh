#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says (exit 1
# naming the files that are not); scripts/check-format.sh --fix rewrites them.
# The files are those on disk, tracked or not, found without git (a source archive
# has none): every *.cpp and *.h below the repository root, except in build trees
# (build*/ and any directory holding a CMakeCache.txt), .git and .cache. No file
# found, no .clang-format or no clang-format is an error, never a pass.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f .clang-format ]; then
  echo "check-format: no .clang-format in $(pwd)" >&2
  exit 1
fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -d '' -t files < <(
  find . \( -name .git -o -name .cache -o -path './build*' \) -prune -o \
    -type d -exec test -e '{}/CMakeCache.txt' \; -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0' | sort -z
)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ file found under $(pwd)" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  echo "check-format: not laid out as .clang-format says (scripts/check-format.sh --fix):" >&2
  bad=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' || true)
  # Anything else clang-format said (a file it cannot read, a bad .clang-format).
  if [ -n "$bad" ]; then echo "$bad" >&2; else echo "$out" >&2; fi
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
