#!/usr/bin/env python3
"""The link-layer check (scripts/check-link-layers.py) on small repositories whose sources are
compiled for each case into object files laid out as CMake lays them out.

Usage: CheckLinkLayersTest.py [C++ COMPILER] [NM]   (the unittest options may follow)
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-link-layers.py"
COMPILER = "c++"
NM = "nm"

# Three layers, the middle one holding two folders.
LAYERS = """\
renderer/top
renderer/a renderer/b
renderer/low
"""


def build(root, sources, generated=()):
    """Writes ARCHITECTURE.md and the sources (path -> text) under root/repository and compiles each
    into root/build/<top folder>/CMakeFiles/Target.dir/<rest>.o; the generated ones are compiled but
    not left in the repository. Returns the repository and the object files."""
    repository = root / "repository"
    repository.mkdir()
    (repository / "ARCHITECTURE.md").write_text(f"# Architecture\n\n```layers\n{LAYERS}```\n", encoding="utf-8")
    for entry in LAYERS.split():
        (repository / entry).mkdir(parents=True, exist_ok=True)
    objects = []
    for path, text in sources.items():
        source = repository / path
        source.parent.mkdir(parents=True, exist_ok=True)
        source.write_text(text, encoding="utf-8")
        top, rest = path.split("/", 1)
        obj = root / "build" / top / "CMakeFiles" / "Target.dir" / f"{rest}.o"
        obj.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([COMPILER, "-c", "-O1", "-o", str(obj), str(source)], check=True)
        if path in generated:
            source.unlink()
        objects.append(str(obj))
    return repository, objects


def run_check(repository, objects):
    result = subprocess.run([sys.executable, str(SCRIPT), str(repository), NM, *objects], capture_output=True,
                            text=True, check=False)
    return result.returncode, result.stdout


class CheckLinkLayersTest(unittest.TestCase):
    def check(self, sources, generated=()):
        with tempfile.TemporaryDirectory() as folder:
            repository, objects = build(pathlib.Path(folder), sources, generated)
            return run_check(repository, objects)

    def test_a_definition_above_its_user_fails_with_object_symbol_and_definer(self):
        code, output = self.check({
            "renderer/low/L.cpp": "namespace n { int high(int); } int low(int x) { return n::high(x) + 1; }\n",
            "renderer/top/T.cpp": "namespace n { int high(int x) { return x * 2; } }\n",
        })
        self.assertEqual(code, 1, output)
        self.assertIn("build/renderer/CMakeFiles/Target.dir/low/L.cpp.o: needs n::high(int), which only objects of "
                      "a higher layer define, as ", output)
        self.assertIn("build/renderer/CMakeFiles/Target.dir/top/T.cpp.o", output)

    def test_calls_down_and_within_a_layer_pass(self):
        cases = [
            # (sources, what the case shows)
            ({"renderer/top/T.cpp": "int low(); int top() { return low(); }\n",
              "renderer/low/L.cpp": "int low() { return 1; }\n"}, "down"),
            ({"renderer/a/A.cpp": "int b(); int a() { return b(); }\n",
              "renderer/b/B.cpp": "int b() { return 2; }\n"}, "across folders of one layer"),
            ({"renderer/low/L.cpp": "#include <cstdio>\nvoid say() { std::puts(\"x\"); }\n"}, "outside the objects"),
            # An inline function that the low object emits itself and the top object too.
            ({"renderer/low/L.cpp": "inline int twice(int x) { return 2 * x; } int (*low)(int) = &twice;\n",
              "renderer/top/T.cpp": "inline int twice(int x) { return 2 * x; } int (*top)(int) = &twice;\n"},
             "a weak definition in both layers"),
        ]
        for sources, name in cases:
            with self.subTest(name):
                code, output = self.check(sources)
                self.assertEqual(code, 0, output)
                self.assertIn("0 problem(s)", output)

    def test_a_generated_object_is_below_every_layer(self):
        table = {"renderer/generated/Table.cpp": "extern const int TABLE[2] = {1, 2};\n",
                 "renderer/low/L.cpp": "extern const int TABLE[2]; int first() { return TABLE[0]; }\n"}
        self.assertEqual(self.check(table, generated=("renderer/generated/Table.cpp",))[0], 0)
        needy = {"renderer/generated/Table.cpp": "int low(); int generated() { return low(); }\n",
                 "renderer/low/L.cpp": "int low() { return 1; }\n"}
        code, output = self.check(needy, generated=("renderer/generated/Table.cpp",))
        self.assertEqual(code, 1, output)
        self.assertIn("generated/Table.cpp.o: needs low()", output)

    def test_an_object_in_no_layer_fails(self):
        code, output = self.check({"renderer/elsewhere/E.cpp": "int e() { return 0; }\n"})
        self.assertEqual(code, 1, output)
        self.assertIn("its source renderer/elsewhere/E.cpp is in no layer", output)


if __name__ == "__main__":
    if len(sys.argv) > 2 and not sys.argv[1].startswith("-"):
        COMPILER, NM = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
    unittest.main()
