#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the house style in .clang-format.
# scripts/check_format.sh --fix rewrites them instead.
# It never passes without having checked: no git, no clang-format, no files,
# or a clang-format whose output for .clang-format has not been compared on
# this tree (see the versions below) is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "format: FAILED: $*" >&2
  exit 1
}

# clang-format's defaults move between versions; .clang-format writes out the
# options on which these versions (Debian 12's and Debian 13's) give the same
# text for every file of the tree. Another version must be compared first.
known_versions="14 19"

command -v git >/dev/null || fail "git is needed to list the tracked files (scripts/setup.sh installs it)"
command -v clang-format >/dev/null || fail "clang-format is needed (scripts/setup.sh installs it)"
version=$(clang-format --version | sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p')
[ -n "$version" ] || fail "cannot tell the version of $(command -v clang-format): $(clang-format --version)"
[[ " $known_versions " == *" $version "* ]] ||
  fail "clang-format $version is not one of the versions the house style is held to ($known_versions)"

listing=$(git ls-files '*.cpp' '*.h') || fail "git could not list the tracked files"
mapfile -t files < <(sort -u <<<"$listing" | sed '/^$/d')
((${#files[@]})) || fail "no tracked C++ file found"

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: files above differ from .clang-format; scripts/check_format.sh --fix rewrites them" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format (clang-format $version)"
