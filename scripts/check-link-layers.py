#!/usr/bin/env python3
"""Fails when an object file of the libraries needs a symbol that only objects of a higher layer
define: the layers of ARCHITECTURE.md ("Include directions", read through check-includes.py) hold
for the links between object files as they hold for the includes, so that a definition lies in the
layer of its declaration.

An object file is in the layer of its source. CMake names the object of SOURCE, a source of the
target in FOLDER/CMakeLists.txt, FOLDER/CMakeFiles/TARGET.dir/SOURCE.o; an object whose source is
not in the repository (generated in the build tree: a table) is below every layer, so it may need
nothing of the other objects and all of them may use it.

Usage: check-link-layers.py ROOT NM OBJECT...   (exit status 0 when no object needs a higher layer)
"""

import collections
import importlib.util
import pathlib
import subprocess
import sys

# Object files per nm call, well below the command-line limit.
BATCH = 200

# The layer of an object built from a generated source: below the lowest layer.
GENERATED_LAYER = -1


def load_include_check():
    """scripts/check-includes.py, whose layer table this check shares."""
    path = pathlib.Path(__file__).resolve().parent / "check-includes.py"
    spec = importlib.util.spec_from_file_location("check_includes", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def source_of(obj):
    """The source path of a CMake object file relative to the repository root
    ("renderer/shading/PathTracer.cpp" for .../renderer/CMakeFiles/TessraCore.dir/shading/PathTracer.cpp.o),
    or None for a path CMake does not lay out so."""
    parts = pathlib.PurePath(obj).parts
    for index in range(len(parts) - 2, 0, -1):
        if parts[index] == "CMakeFiles" and parts[index + 1].endswith(".dir"):
            source = "/".join((parts[index - 1], *parts[index + 2:]))
            return source[:-len(".o")] if source.endswith(".o") else None
    return None


def object_layers(root, objects, table, layer_of):
    """Object -> layer; problems for objects that no layer holds."""
    layers, problems = {}, []
    for obj in objects:
        source = source_of(obj)
        if source is None:
            problems.append(f"{obj}: not a CMake object file of a source")
        elif not (root / source).is_file():
            layers[obj] = GENERATED_LAYER
        elif layer_of(source, table) is None:
            problems.append(f"{obj}: its source {source} is in no layer")
        else:
            layers[obj] = layer_of(source, table)
    return layers, problems


def symbols(nm, objects, option):
    """(object, mangled symbol, demangled symbol) of the external symbols nm lists with the option
    (--defined-only or --undefined-only); for undefined ones only the strong references (U)."""
    for start in range(0, len(objects), BATCH):
        batch = objects[start:start + BATCH]
        command = [nm, option, "--extern-only", "--print-file-name", *batch]
        mangled = subprocess.run(command, check=True, capture_output=True, text=True).stdout.splitlines()
        demangled = subprocess.run(command[:1] + ["--demangle"] + command[1:], check=True, capture_output=True,
                                   text=True).stdout.splitlines()
        for line, readable in zip(mangled, demangled):
            # "path.o:[address] TYPE symbol"
            path, _, rest = line.partition(".o:")
            path += ".o"
            fields = rest.split()
            if len(fields) < 2 or (option == "--undefined-only" and fields[-2] != "U"):
                continue
            yield path, fields[-1], readable.partition(".o:")[2].split(None, 2 if len(fields) == 3 else 1)[-1]


def check(nm, objects, layers):
    """One problem a symbol that an object needs and only objects of higher layers define."""
    definers = collections.defaultdict(list)
    for path, symbol, _ in symbols(nm, objects, "--defined-only"):
        definers[symbol].append(path)
    problems = []
    for path, symbol, readable in symbols(nm, objects, "--undefined-only"):
        where = definers.get(symbol)
        if where and min(layers[definer] for definer in where) > layers[path]:
            problems.append(f"{path}: needs {readable}, which only objects of a higher layer define, "
                            f"as {where[0]}")
    return problems


def main(arguments):
    if len(arguments) < 3:
        print(__doc__)
        return 2
    # An object that two targets list (a library and the object library it is made of) counts once.
    root, nm, objects = pathlib.Path(arguments[0]), arguments[1], list(dict.fromkeys(arguments[2:]))
    include_check = load_include_check()
    table = include_check.layer_table(include_check.read_layers(root / "ARCHITECTURE.md"))
    layers, problems = object_layers(root, objects, table, include_check.layer_of)
    if not problems:
        problems = check(nm, objects, layers)
    for problem in problems:
        print(problem)
    print(f"{len(objects)} object files checked, {len(problems)} problem(s); "
          "the layers are in ARCHITECTURE.md, \"Include directions\"")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
