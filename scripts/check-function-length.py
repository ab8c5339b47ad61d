#!/usr/bin/env python3
"""Fails when a function of base/, renderer/ or standalone/ is longer than 80 lines, counted from
its first line to its last. Universal Ctags finds the definitions: free and member functions,
those defined in headers and class bodies, and lambdas. A lambda inside a function is measured as
part of that function; a lambda elsewhere (a variable's or a member's initializer) is measured on
its own. The generated tables are written into the build folder, so none of them is scanned.

Usage: check-function-length.py [repository root]   (exit status 0 when no function is too long)
"""

import json
import pathlib
import shutil
import subprocess
import sys

SOURCE_FOLDERS = ("base", "renderer", "standalone")
SUFFIXES = (".cpp", ".h")
MAX_LINES = 80
# One run for all files: the names come on standard input (-L -), the tags go to standard output.
CTAGS_COMMAND = ("ctags", "--fields=+ne", "--output-format=json", "--kinds-C++=+fp", "--language-force=C++",
                 "-f", "-", "-L", "-")


def source_files(root):
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                yield path


def definitions(paths):
    """The function definitions ctags finds in the files, each a tag with its path, first and last line."""
    result = subprocess.run(CTAGS_COMMAND, input="".join(f"{path}\n" for path in paths), capture_output=True,
                            text=True, check=True)
    for line in result.stdout.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag" and tag.get("kind") == "function" and "end" in tag:
            yield tag


def is_lambda_in_function(tag):
    return tag["name"].startswith("__anon") and tag.get("scopeKind") == "function"


def display_name(tag):
    name = "a lambda" if tag["name"].startswith("__anon") else tag["name"]
    scope = tag.get("scope", "")
    if not scope:
        return name
    # Anonymous namespaces are named __anon... by ctags; they say nothing to a reader.
    scope = "::".join(part for part in scope.split("::") if not part.startswith("__anon"))
    if name == "a lambda":
        return f"a lambda in {scope}" if scope else name
    return f"{scope}::{name}" if scope else name


def long_functions(root):
    """(path, first line, name, length) of every function longer than MAX_LINES."""
    found = []
    for tag in definitions(source_files(root)):
        length = tag["end"] - tag["line"] + 1
        if length > MAX_LINES and not is_lambda_in_function(tag):
            path = pathlib.Path(tag["path"]).relative_to(root).as_posix()
            found.append((path, tag["line"], display_name(tag), length))
    return sorted(found)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
    if shutil.which(CTAGS_COMMAND[0]) is None:
        print("ctags (Universal Ctags) is not installed; scripts/install-deps.sh installs it", file=sys.stderr)
        return 2
    found = long_functions(root)
    for path, line, name, length in found:
        print(f"{path}:{line}: {name} is {length} lines long (at most {MAX_LINES})")
    if found:
        print(f"{len(found)} function(s) longer than {MAX_LINES} lines: split them into named steps")
        return 1
    print(f"no function longer than {MAX_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
