#!/usr/bin/env python3
"""Fails when an object file of the windowless parts of the libraries needs a symbol of the window
toolkit. The build compiles these parts without the toolkit's headers (TessraLibHeadless,
TessraCoreHeadless, TessraAppHeadless); this check reads the symbols their object files leave
undefined (nm), so that the windowless parts also link without the toolkit: a class, function or
variable of wxWidgets, its virtual tables or its type information.

Usage: check-headless-objects.py NM OBJECT...   (exit status 0 when no object needs the toolkit)
"""

import re
import subprocess
import sys

# Demangled names of the toolkit's symbols: its classes and free functions all begin with "wx"
# (the library's own functions named wx... are in namespace Tessra and do not match).
TOOLKIT_SYMBOL = re.compile(r"^(?:(?:vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?_?wx\w")

# Object files per nm call, well below the command-line limit.
BATCH = 200


def undefined_symbols(nm, objects):
    """(object, symbol) pairs of the demangled undefined symbols of the object files."""
    for start in range(0, len(objects), BATCH):
        batch = objects[start:start + BATCH]
        output = subprocess.run([nm, "--undefined-only", "--demangle", "--print-file-name", *batch],
                                check=True, capture_output=True, text=True).stdout
        for line in output.splitlines():
            # "path.o:                 U symbol"
            path, _, rest = line.partition(": ")
            symbol = rest.strip()
            if symbol.startswith("U "):
                yield path, symbol[2:].strip()


def main(arguments):
    if len(arguments) < 2:
        print(__doc__)
        return 2
    nm, objects = arguments[0], arguments[1:]
    found = [(path, symbol) for path, symbol in undefined_symbols(nm, objects) if TOOLKIT_SYMBOL.match(symbol)]
    for path, symbol in found:
        print(f"{path}: needs the window toolkit's {symbol}")
    print(f"{len(objects)} object files checked, {len(found)} toolkit symbols needed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
