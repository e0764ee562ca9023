#!/usr/bin/env python3
"""Keeps the documents true where a machine can tell.

Checks README.md and docs/*.md (or the documents given) against the tree and a
configured build:

- Every file or folder a document names in `code` or as a link exists. A name
  is a path from the top of the tree, from the document's folder, or the end
  of one (`posix/line_watcher.*`, `com_port.h`); `*` and `<placeholder>` match
  anything. Absolute paths and paths under build/ are the machine's, not ours.
- Every ctest label (`-L name`) exists in the build, and every `-R pattern`
  matches a test.
- Every fenced block says its language. Every command in an `sh` block is run
  by the tests, or says why not. A block preceded by the line
  `<!-- run by the tests: FILE... -->` names the test scripts that run its
  commands: each must be scripts/test.sh or be named in a CMakeLists.txt or in
  scripts/test.sh, and each command's program and options must appear in one of
  them. A command (or a whole block, by its first line) whose comment says
  "needs a real device" or "not run by the tests" is left out.

Prints each fault as FILE:LINE: message and exits 1 on any; exits 2 when it
cannot run at all (no build, no ctest, nothing to check).
Usage: doc_check.py ROOT BUILD_DIR CTEST [DOCUMENT...]
"""
import fnmatch
import os
import re
import subprocess
import sys

EXTENSIONS = {"h", "cpp", "cmake", "md", "sh", "png", "txt", "in", "py", "desktop", "xml", "1", "json"}
EXEMPT = re.compile(r"needs a real device|not run by the tests")
RUN_BY = re.compile(r"^\s*<!--\s*run by the tests:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")


def cannot_run(message):
    print(f"doc check: cannot run: {message}", file=sys.stderr)
    sys.exit(2)


def tree_paths(root):
    """Every file and folder of the tree (folders end in /), without build output."""
    paths = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build") and d != "out"]
            rel = ""
        else:
            rel += "/"
            paths.append(rel)
        paths.extend(rel + f for f in files)
    return paths


def is_path_name(text):
    # A URL (https://..., a port's rfc2217://HOST:PORT) names no file of the tree.
    if re.search(r"\s|\\|::|\(|=|\$|~|^-|^<|^/|^https?:|^[a-z][\w+.-]*://", text):
        return False
    if text.startswith("build/"):
        return False
    if "/" in text:
        return True
    return re.fullmatch(r"[\w.*-]+\.(\w+)", text) is not None and text.rsplit(".", 1)[1] in EXTENSIONS


def name_exists(name, doc_dir, root, paths):
    pattern = re.sub(r"<[^>]*>", "*", name.removeprefix("./"))
    # Without a trailing / it may be a file or a folder.
    patterns = [pattern] if pattern.endswith("/") else [pattern, pattern + "/"]
    doc_folder = os.path.relpath(doc_dir, root)
    for p in list(patterns):
        from_doc = os.path.normpath(os.path.join(doc_folder, p))
        patterns += [from_doc + ("/" if p.endswith("/") else ""), "*/" + p]
    return any(fnmatch.fnmatchcase(path, p) for path in paths for p in patterns)


def ctest_output(ctest, build, *args):
    try:
        result = subprocess.run([ctest, "--test-dir", build, *args], capture_output=True, text=True, timeout=60)
    except OSError as e:
        cannot_run(f"{ctest}: {e}")
    if result.returncode != 0:
        cannot_run(f"ctest {' '.join(args)} in {build} failed: {result.stderr.strip()}")
    return result.stdout


def logical_lines(lines):
    """Joins lines continued with a backslash; yields (first line number, text)."""
    pending, start = "", None
    for number, line in lines:
        if start is None:
            start = number
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        yield start, pending + line
        pending, start = "", None
    if start is not None:
        yield start, pending


def split_comment(line):
    """The command and its comment: a # that starts a word outside quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i], line[i + 1 :]
    return line, ""


def commands_of(text):
    """The simple commands of a line: split at &&, ||, ;, | and parentheses."""
    for part in re.split(r"&&|\|\||[;|()]", text):
        words = part.split()
        while words and words[0] in ("sudo", "cd", "&") or (words and "=" in words[0] and not words[0].startswith("-")):
            if words[0] == "cd":
                words = []
                break
            words = words[1:]
        if words:
            yield words


def run_by_tests(file, root):
    if file == "scripts/test.sh":
        return True
    name = os.path.basename(file)
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d != ".git" and not (folder == root and d.startswith("build"))]
        for f in files:
            if f == "CMakeLists.txt":
                with open(os.path.join(folder, f), encoding="utf-8") as handle:
                    if name in handle.read():
                        return True
    with open(os.path.join(root, "scripts/test.sh"), encoding="utf-8") as handle:
        return name in handle.read()


def check_command(words, files, root):
    """What of the command none of the files shows: its program, its options."""
    texts = []
    for file in files:
        with open(os.path.join(root, file), encoding="utf-8") as handle:
            texts.append(file + "\n" + handle.read())
    program = os.path.basename(words[0])
    missing = [] if any(program in t for t in texts) else [program]
    for word in words[1:]:
        option = re.match(r"-{1,2}[A-Za-z][\w+-]*", word)
        if option and not any(re.search(re.escape(option.group()) + r"(?![\w-])", t) for t in texts):
            missing.append(option.group())
    return missing


def check_document(doc, root, paths, labels, ctest, build):
    faults, checked = [], 0
    doc_dir = os.path.dirname(os.path.abspath(doc))
    with open(doc, encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    where = os.path.relpath(doc, root)

    def fault(number, message):
        faults.append(f"{where}:{number}: {message}")

    block, block_lang, block_start, run_by = None, None, 0, None
    for number, line in enumerate(lines, 1):
        fence = FENCE.match(line)
        if block is None and fence:
            block, block_lang, block_start = [], fence.group(2), number
            checked += 1
            if not block_lang:
                fault(number, "a code block without a language (```sh, ```cpp, ```text ...)")
            previous = lines[number - 2] if number > 1 else ""
            marker = RUN_BY.match(previous)
            run_by = marker.group(1).split() if marker else None
            continue
        if block is not None and fence and not fence.group(2):
            if block_lang == "sh":
                faults.extend(check_block(block, block_start, run_by, where, root))
            block = None
            continue
        if block is not None:
            block.append((number, line))
        else:
            for name in re.findall(r"`([^`]+)`", line) + re.findall(r"\]\(([^)#]+)", line):
                if is_path_name(name):
                    checked += 1
                    if not name_exists(name, doc_dir, root, paths):
                        fault(number, f"names '{name}', which is not in the tree")
        # -L is ctest's only where ctest is named (ssh -L forwards a port).
        for label in re.findall(r"(?:^|[\s`])-L\s+'?([\w.-]+)", line) if "ctest" in line else []:
            checked += 1
            if label not in labels:
                fault(number, f"names the ctest label '{label}', which the build does not have")
        for pattern in re.findall(r"(?:^|[\s`])-R\s+'([^']+)'", line):
            checked += 1
            if "Total Tests: 0" in ctest_output(ctest, build, "-N", "-R", pattern):
                fault(number, f"names the tests '{pattern}', which match no test of the build")
    if block is not None:
        fault(block_start, "a code block that never ends")
    return faults, checked


def check_block(block, start, run_by, where, root):
    faults = []
    lines = list(logical_lines(block))
    whole_block_exempt = bool(lines) and lines[0][1].strip().startswith("#") and EXEMPT.search(lines[0][1])
    if run_by is not None:
        for file in run_by:
            if not os.path.isfile(os.path.join(root, file)):
                faults.append(f"{where}:{start - 1}: names '{file}' as running the block, and there is no such file")
            elif not run_by_tests(file, root):
                faults.append(f"{where}:{start - 1}: '{file}' runs the block, but the tests do not run '{file}'")
        run_by = [f for f in run_by if os.path.isfile(os.path.join(root, f))]
    for number, line in lines:
        command, comment = split_comment(line)
        if not command.strip() or whole_block_exempt or EXEMPT.search(comment):
            continue
        if run_by is None:
            faults.append(
                f"{where}:{number}: '{command.strip()}' is not run by the tests: name the test before the block "
                "(<!-- run by the tests: FILE -->) or say why in a comment (needs a real device, not run by the tests)"
            )
            continue
        for words in commands_of(command):
            missing = check_command(words, run_by, root)
            if missing:
                faults.append(
                    f"{where}:{number}: '{' '.join(words)}': {', '.join(missing)} not in {' '.join(run_by)}"
                )
    return faults


def main():
    if len(sys.argv) < 4:
        cannot_run("usage: doc_check.py ROOT BUILD_DIR CTEST [DOCUMENT...]")
    root, build = (os.path.abspath(a) for a in sys.argv[1:3])
    ctest = sys.argv[3]
    if not os.path.isfile(os.path.join(root, "scripts/test.sh")):
        cannot_run(f"{root} is not the top of the tree")
    if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
        cannot_run(f"{build} is not a configured build")
    docs = sys.argv[4:] or [os.path.join(root, "README.md")] + sorted(
        os.path.join(root, "docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md")
    )
    labels = set(re.findall(r"^\s+(\S+)$", ctest_output(ctest, build, "--print-labels"), re.MULTILINE))
    if not labels:
        cannot_run(f"the build {build} has no ctest labels")
    paths = tree_paths(root)
    faults, checked = [], 0
    for doc in docs:
        found, count = check_document(doc, root, paths, labels, ctest, build)
        faults += found
        checked += count
    if checked == 0:
        cannot_run(f"nothing to check in {' '.join(docs)}")
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"doc check: FAILED: {len(faults)} faults in {len(docs)} documents", file=sys.stderr)
        return 1
    print(f"doc check: {len(docs)} documents, {checked} names and commands, all true")
    return 0


if __name__ == "__main__":
    sys.exit(main())
