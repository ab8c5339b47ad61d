#!/usr/bin/env python3
"""The function length check (scripts/check-function-length.py) on small repositories made for each case."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-function-length.py"


def body(lines):
    """Statements that fill a function of the given length, its first and last line included."""
    return "".join(f"    ++count;\n" for _ in range(lines - 2))


def free_function(lines):
    return f"void step(int& count) {{\n{body(lines)}}}\n"


def member_in_class_body(lines):
    return f"struct Holder {{\n    int count = 0;\n    void step() {{\n{body(lines)}    }}\n}};\n"


def lambda_in_function(lines):
    # A function of the given length whose lambda is two lines shorter.
    return f"void outer(int& count) {{\n    auto const inner = [&]() {{\n{body(lines - 2)}    }};\n}}\n"


def lambda_at_namespace_scope(lines):
    return f"namespace {{\nauto const step = [](int& count) {{\n{body(lines)}}};\n}}\n"


def run_check(root):
    result = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, check=False)
    return result.returncode, result.stdout


class CheckFunctionLengthTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for path, text in files.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text, encoding="utf-8")
            return run_check(root)

    def test_the_limit_is_80_lines_from_the_first_to_the_last(self):
        # (files, expected status, a text the report must hold)
        cases = [
            ({"base/a/A.cpp": free_function(80)}, 0, "no function longer than 80 lines"),
            ({"base/a/A.cpp": free_function(81)}, 1, "base/a/A.cpp:1: step is 81 lines long (at most 80)"),
            ({"renderer/a/A.h": member_in_class_body(81)}, 1, "renderer/a/A.h:3: Holder::step is 81 lines long"),
            ({"standalone/a/A.cpp": lambda_in_function(81)}, 1, "standalone/a/A.cpp:1: outer is 81 lines long"),
            ({"renderer/a/A.cpp": lambda_at_namespace_scope(81)}, 1, "renderer/a/A.cpp:2: a lambda is 81 lines long"),
            # Only the library and program sources are held to the limit.
            ({"tests/a/ATest.cpp": free_function(200), "bench/a/ABench.cpp": free_function(200)}, 0, ""),
        ]
        for files, status, text in cases:
            with self.subTest(files=sorted(files), text=text):
                code, output = self.check({"base/Empty.h": "#pragma once\n", **files})
                self.assertEqual(code, status, output)
                self.assertIn(text, output)

    def test_a_lambda_inside_a_function_is_reported_once_as_its_function(self):
        code, output = self.check({"base/a/A.cpp": lambda_in_function(90)})
        self.assertEqual(code, 1, output)
        self.assertNotIn("lambda", output)
        self.assertIn("1 function(s) longer than 80 lines", output)


if __name__ == "__main__":
    unittest.main()
