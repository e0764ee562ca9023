#!/usr/bin/env bash
# Static analysis of our own code: clang-tidy with the checks in .clang-tidy
# (and the folders' own .clang-tidy files) over every translation unit of
# serial/, panel/ and tools/ that the build compiles, in parallel. Headers
# (those of common/ too) are checked through the units that include them.
# Prints what it finds, then one summary line; fails on any finding.
#   scripts/tidy.sh [build dir]   (default build/test, configured and built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
# The compile commands may name this tree by a path through a symbolic link.
headers="^($root|$PWD)/(serial|panel|tools|common)/"
build=${1:-build/test}
db="$build/compile_commands.json"

# Each clang-tidy version brings checks of its own and changes old ones, so a
# version is trusted only when .clang-tidy's checks have been run with it on
# this tree: then every check listed there exists in it, and it runs no other.
known_versions="14 19"
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is needed (scripts/setup.sh installs it)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "tidy: python3 is needed to read $db (scripts/setup.sh installs it)" >&2; exit 1; }
version=$(clang-tidy --version | sed -nE 's/.*LLVM version ([0-9]+)\..*/\1/p')
if [[ " $known_versions " != *" ${version:-?} "* ]]; then
  echo "tidy: clang-tidy ${version:-of unknown version} is not one of the versions .clang-tidy is held to ($known_versions)" >&2
  exit 1
fi
# .clang-tidy names every check (no patterns), so the same names run with
# each version: a check this clang-tidy does not know, or one more than
# listed, makes the run untrustworthy, and it stops here.
for folder in serial panel tools; do
  listed=$(python3 - "$folder" <<'EOF'
import re, sys
def checks(path):
    text = open(path).read()
    block = re.search(r"^Checks:\s*(?:>-)?\s*(.*?)(?=^\S)", text + "\nEnd:", re.S | re.M).group(1)
    return re.findall(r"-?[A-Za-z0-9.*_-]+", re.sub(r"#.*", "", block.replace("'", " ")))
chain = [".clang-tidy"]
try:
    if "InheritParentConfig: true" in open(sys.argv[1] + "/.clang-tidy").read():
        chain.append(sys.argv[1] + "/.clang-tidy")
except FileNotFoundError:
    pass
enabled = set()
for path in chain:
    for name in checks(path):
        if name == "-*":
            enabled.clear()
        elif "*" in name:
            sys.exit(f"{path}: {name}: name the checks one by one")
        elif name.startswith("-"):
            enabled.discard(name[1:])
        else:
            enabled.add(name)
print("\n".join(sorted(enabled)))
EOF
) || { echo "tidy: cannot read the checks of $folder/ from .clang-tidy" >&2; exit 1; }
  running=$(cd "$folder" && clang-tidy --list-checks | sed -n 's/^ \{4\}\([^ ]\)/\1/p' | sort)
  # The analyzer runs its core checkers as one, whenever it runs at all, and
  # cannot leave one out: clang-tidy 19 has two more of them than 14
  # (core.BitwiseShift, core.uninitialized.NewArraySize). Those are allowed.
  running=$(comm -23 <(echo "$running") <(comm -13 <(echo "$listed") <(echo "$running") | grep '^clang-analyzer-core\.'))
  if [ -z "$listed" ] || [ "$listed" != "$running" ]; then
    echo "tidy: clang-tidy $version does not run the checks .clang-tidy names for $folder/ (- named, + run):" >&2
    diff <(echo "$listed") <(echo "$running") >&2 || true
    exit 1
  fi
done

if [ ! -f "$db" ]; then
  echo "tidy: $db is missing; configure and build $build first" >&2
  exit 1
fi

# The units come from the compile commands, so moved or renamed files need no
# list here. Generated units (moc, resources) live under the build folder and
# are left out by the folder filter.
mapfile -t units < <(python3 - "$db" "$root" <<'EOF'
import json, os, sys
db, root = sys.argv[1], sys.argv[2]
folders = tuple(os.path.join(root, f) + os.sep for f in ("serial", "panel", "tools"))
files = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(folders):
        files.add(path)
print("\n".join(sorted(files)))
EOF
)
if [ "${#units[@]}" -eq 0 ]; then
  echo "tidy: no unit of serial/, panel/ or tools/ in $db" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
start=$SECONDS

# One clang-tidy per unit, nproc at a time, each writing its own log so that
# reports do not interleave. A unit whose run fails leaves a .failed mark.
# The header filter is anchored at this tree, wherever it is cloned. Flags only
# GCC knows would otherwise be reported as unknown warnings.
export build logs headers
printf '%s\0' "${units[@]}" | xargs -0 -P "$(nproc)" -I{} bash -c '
  log="$logs/$(printf %s "$1" | tr / _).log"
  clang-tidy -p "$build" --quiet --header-filter="$headers" \
    --extra-arg=-Wno-unknown-warning-option "$1" >"$log" 2>&1 || touch "$log.failed"
' _ {}

# A header's finding shows once per unit that includes it: count it once.
findings=$(cat "$logs"/*.log | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)
failed=$(find "$logs" -name '*.failed' | wc -l)
elapsed=$((SECONDS - start))

if [ -n "$findings" ] || [ "$failed" -gt 0 ]; then
  for log in "$logs"/*.log; do
    if [ -e "$log.failed" ] || grep -qE ': (warning|error): ' "$log"; then
      grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing|^Found compiler error' "$log" || true
    fi
  done
  count=0
  [ -n "$findings" ] && count=$(printf '%s\n' "$findings" | wc -l)
  by_check=$(printf '%s\n' "$findings" | sed -nE 's/.*\[([^],]+)[],].*/\1/p' | sort | uniq -c | sort -rn |
    awk '{printf "%s%s %s", sep, $1, $2; sep=", "}')
  echo "tidy: FAILED: $count findings in ${#units[@]} units of serial/ panel/ tools/ ($by_check), $failed units failed, ${elapsed}s"
  exit 1
fi
echo "tidy: ${#units[@]} units of serial/ panel/ tools/, no findings, ${elapsed}s (clang-tidy $version)"
