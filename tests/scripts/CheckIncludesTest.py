#!/usr/bin/env python3
"""The include checks (scripts/check-includes.py) on small repositories made for each case."""

import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes.py"

# Three layers, the middle one holding three folders.
LAYERS = """\
renderer/top
renderer/a renderer/b renderer/c
renderer/low
"""


def make_repository(root, files, layers, missing):
    """Writes ARCHITECTURE.md with the layer table, a folder for each entry but the missing ones and
    the files, and each file with its include lines."""
    (root / "ARCHITECTURE.md").write_text(f"# Architecture\n\n```layers\n{layers}```\n", encoding="utf-8")
    for entry in layers.split():
        if entry not in missing and entry not in files:
            (root / entry).mkdir(parents=True, exist_ok=True)
    for path, included in files.items():
        file = root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text("".join(f'#include "{target}"\n' for target in included), encoding="utf-8")


def run_check(root, *options):
    result = subprocess.run([sys.executable, str(SCRIPT), *options, str(root)], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout


class CheckIncludesTest(unittest.TestCase):
    def check(self, files, *options, layers=LAYERS, missing=()):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            make_repository(root, files, layers, missing)
            return run_check(root, *options)

    def test_layers(self):
        # (files with their includes, expected status, a text the report must hold)
        cases = [
            ({"renderer/top/T.h": ["renderer/a/A.h", "renderer/low/L.h"], "renderer/a/A.h": ["renderer/b/B.h"],
              "renderer/b/B.h": [], "renderer/low/L.h": []}, 0, ""),
            ({"renderer/low/L.h": ["renderer/a/A.h"], "renderer/a/A.h": []}, 1,
             "renderer/low/L.h:1: includes renderer/a/A.h, which is in a layer above it"),
            ({"renderer/a/A.h": [], "renderer/elsewhere/E.h": []}, 1, "renderer/elsewhere/E.h: in no layer"),
        ]
        for files, status, text in cases:
            with self.subTest(files=sorted(files)):
                code, output = self.check(files)
                self.assertEqual(code, status, output)
                self.assertIn(text, output)

    def test_an_entry_must_be_a_folder(self):
        cases = [
            ({"renderer/a/A.h": []}, "renderer/a renderer/gone\n", ("renderer/gone",),
             "the layer entry renderer/gone names no folder"),
            ({"renderer/a/A.h": [], "renderer/b/Pinned.h": []}, "renderer/a/A.h\nrenderer/b\n", (),
             "the layer entry renderer/a/A.h is a file; entries are folders"),
            ({"renderer/a/A.h": [], "renderer/a/inner/I.h": []}, "renderer/a/inner\nrenderer/a\n", (),
             "the layer entry renderer/a/inner is inside renderer/a; the entries of renderer/ are its top folders"),
        ]
        for files, layers, missing, text in cases:
            with self.subTest(layers=layers):
                code, output = self.check(files, layers=layers, missing=missing)
                self.assertEqual(code, 1, output)
                self.assertIn(text, output)

    def test_a_cycle_within_one_layer_is_printed_with_one_include_per_edge(self):
        files = {
            "renderer/a/A.h": ["renderer/b/B.h"],
            "renderer/b/B.h": ["renderer/c/C.h"],
            "renderer/c/C.cpp": ["renderer/low/L.h", "renderer/a/A.h"],
            "renderer/low/L.h": [],
        }
        self.assertEqual(self.check(files)[0], 0, "the layers allow includes within a layer")
        code, output = self.check(files, "--cycles")
        self.assertEqual(code, 1)
        self.assertEqual(output.splitlines()[:4], [
            "cycle between 3 folders: renderer/a renderer/b renderer/c; for example:",
            "  renderer/a -> renderer/b: renderer/a/A.h:1 includes renderer/b/B.h",
            "  renderer/b -> renderer/c: renderer/b/B.h:1 includes renderer/c/C.h",
            "  renderer/c -> renderer/a: renderer/c/C.cpp:2 includes renderer/a/A.h",
        ])

    def test_the_nodes_are_the_top_folders_whatever_the_table_says(self):
        # A folder inside a top folder is part of it: includes both ways between them make no cycle,
        # but an include from inside it counts as one of the top folder's. renderer/b is in no layer,
        # and is a node all the same.
        inside = {"renderer/a/A.h": ["renderer/a/inner/I.h"], "renderer/a/inner/I.h": ["renderer/a/A.h"]}
        self.assertEqual(self.check(inside, "--cycles", layers="renderer/a\n"), (0, ""))
        across = dict(inside, **{"renderer/a/inner/I.h": ["renderer/b/B.h"], "renderer/b/B.h": ["renderer/a/A.h"]})
        code, output = self.check(across, "--cycles", layers="renderer/a\n")
        self.assertEqual(code, 1)
        self.assertIn("cycle between 2 folders: renderer/a renderer/b", output)
        self.assertIn("renderer/a -> renderer/b: renderer/a/inner/I.h:1 includes renderer/b/B.h", output)

    def test_includes_inside_one_entry_and_outside_renderer_make_no_cycle(self):
        files = {
            "renderer/a/A.h": ["renderer/a/A2.h"],
            "renderer/a/A2.h": ["renderer/a/A.h"],
            "base/x/X.h": ["base/y/Y.h"],
            "base/y/Y.h": ["base/x/X.h"],
        }
        layers = "renderer/a\nbase/x base/y\n"
        self.assertEqual(self.check(files, "--cycles", layers=layers), (0, ""))


if __name__ == "__main__":
    unittest.main()
