#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the house style in .clang-format.
# scripts/check_format.sh --fix rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' | sort -u)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: files above differ from .clang-format; scripts/check_format.sh --fix rewrites them" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
