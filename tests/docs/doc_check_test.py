#!/usr/bin/env python3
"""The documents' check catches what it is for: each case is a small document
with one fault (or none), checked against this tree and build; the check must
fail with the fault's message, or pass. It must also refuse to run without a
configured build rather than pass.
Usage: doc_check_test.py ROOT BUILD_DIR CTEST
"""
import os
import subprocess
import sys
import tempfile

root, build, ctest = sys.argv[1:4]
check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_check.py")

FENCE = "```"
# (what it shows, document, expected exit code, expected message)
CASES = [
    ("true names pass",
     "See `serial/com_port.h`, `posix/line_watcher.*`, `com_error.h`, `tools/pty/`,\n"
     "`fuzz/corpus/<target>/` and [the map](architecture.md); run `ctest -L serial`.\n"
     "<!-- run by the tests: tests/install/serial_monitor_test.sh -->\n"
     f"{FENCE}sh\ncmake --build build/serial-monitor\n{FENCE}\n"
     f"{FENCE}sh\nbuild/serial-monitor/serial-monitor /dev/ttyUSB0   # needs a real device\n{FENCE}\n",
     0, "all true"),
    ("a missing file", "The reader is in `serial/comm_threads.cpp`.\n",
     1, "names 'serial/comm_threads.cpp', which is not in the tree"),
    ("a missing folder", "Helpers live in `tools/ptys/`.\n",
     1, "names 'tools/ptys/', which is not in the tree"),
    ("a missing bare file name", "The error is in `com_errors.h`.\n",
     1, "names 'com_errors.h', which is not in the tree"),
    ("a broken link", "Read [the map](architecture-map.md).\n",
     1, "names 'architecture-map.md', which is not in the tree"),
    ("a missing label", "Run `ctest --test-dir build/test -L serials`.\n",
     1, "names the ctest label 'serials'"),
    ("a test pattern matching nothing", "Run `ctest -R '^e2e.no_such_test$'`.\n",
     1, "names the tests '^e2e.no_such_test$', which match no test"),
    ("a command nobody runs", f"{FENCE}sh\n./scripts/run.sh\n{FENCE}\n",
     1, "'./scripts/run.sh' is not run by the tests"),
    ("an option the named test does not use",
     "<!-- run by the tests: tests/install/serial_monitor_test.sh -->\n"
     f"{FENCE}sh\ncmake --build build/serial-monitor --no-such-option\n{FENCE}\n",
     1, "--no-such-option not in tests/install/serial_monitor_test.sh"),
    ("a named test that does not exist",
     "<!-- run by the tests: tests/install/no_such_test.sh -->\n"
     f"{FENCE}sh\ncmake --build build/x\n{FENCE}\n",
     1, "names 'tests/install/no_such_test.sh' as running the block, and there is no such file"),
    ("a named script the tests do not run",
     "<!-- run by the tests: scripts/run.sh -->\n"
     f"{FENCE}sh\n./scripts/run.sh\n{FENCE}\n",
     1, "'scripts/run.sh' runs the block, but the tests do not run 'scripts/run.sh'"),
    ("a block without a language", f"{FENCE}\nls\n{FENCE}\n",
     1, "a code block without a language"),
]


def run(*args):
    return subprocess.run([sys.executable, check, *args], capture_output=True, text=True, timeout=120)


failures = []
with tempfile.TemporaryDirectory() as tmp:
    # The document sits where the real ones do, so that its links resolve the same way.
    for what, text, code, message in CASES:
        doc = os.path.join(tmp, "case.md")
        with open(doc, "w", encoding="utf-8") as handle:
            handle.write(text)
        result = run(root, build, ctest, doc)
        output = result.stdout + result.stderr
        if result.returncode != code or message not in output:
            failures.append(f"{what}: exit {result.returncode}, expected {code} and '{message}'; said:\n{output}")

    unconfigured = run(root, tmp, ctest, os.path.join(root, "README.md"))
    if unconfigured.returncode != 2 or "cannot run" not in unconfigured.stderr:
        failures.append(f"without a build: exit {unconfigured.returncode}, expected 2; said:\n{unconfigured.stderr}")

for f in failures:
    print("FAIL:", f, file=sys.stderr)
if failures:
    sys.exit(1)
print("PASS: the documents' check passes true names and catches each fault")
