#!/usr/bin/env python3
"""Fails when code names a built-in setting by its number instead of SettingId. The ids are stated
once, in renderer/settingIds/BuiltinSettings.inc; this check looks for them where a setting id goes:
the id argument of a settings call (get(117), setInt(170, ...), PropertyDescriptor::get(110)), a
case label or comparison on an id, the key of an id map ({330, 2.2f}, values[994] = ...), and a
constant holding the id of a setting it is named after (MAX_RAY_DEPTH = 117, PASS_LIMIT = 144).

Usage: check-setting-ids.py [repository root]   (exit status 0 when no setting is named by number)
"""

import pathlib
import re
import sys

SOURCE_FOLDERS = ("base", "renderer", "standalone", "tests", "bench")
LIST = "renderer/settingIds/BuiltinSettings.inc"
ROW = re.compile(r'^TESSRA_SETTING\(\w+, \w+, (\d+), "([^"]+)"', re.M)


def camel_words(name):
    """The upper-case words of a dotted camel-case name: "lights.solverFracLocal" gives LIGHTS,
    SOLVER, FRAC, LOCAL."""
    return {word.upper() for word in re.findall(r"[a-z0-9]+|[A-Z][a-z0-9]*", name) if len(word) > 1}


def names_the_setting(constant, setting_words):
    """True when a word of the constant's name is a word of the setting's name or one with an
    ending added (ENABLED for "enable")."""
    return any(word.startswith(setting_word) for word in constant.split("_") if len(word) > 2
               for setting_word in setting_words if len(setting_word) > 2)


def patterns(ids):
    alternatives = "|".join(sorted(ids, key=lambda id: -len(id)))
    id_ = rf"(?<![\w.])({alternatives})(?![\w.])"
    return [
        re.compile(rf"\b(get|set|setInt|setFloat|setBool|setStr|setVec3|setProperty|property|value|setValue)\(\s*{id_}\s*[,)]"),
        re.compile(rf"\bcase\s+{id_}\s*:"),
        re.compile(rf"\b[iI][dD]\s*[!=]=\s*{id_}"),
        re.compile(rf"\{{\s*{id_}\s*,\s*(Property|Abstract::Settings::Property|-?[0-9]*\.[0-9]*f\s*\}})"),
        re.compile(rf"\[\s*{id_}\s*\]\s*=\s*(Property|Abstract::Settings::Property)"),
    ]


CONSTANT = re.compile(r"constexpr\s+(?:int|std::int32_t)\s+(\w+)\s*=\s*(\d+)\s*;")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    rows = ROW.findall((root / LIST).read_text())
    if not rows:
        print(f"no settings found in {LIST}", file=sys.stderr)
        return 2
    words_of_id = {id: camel_words(name) for id, name in rows}
    checks = patterns(words_of_id)
    found = []
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or "build" in path.relative_to(root).parts[:1]:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                hit = any(check.search(line) for check in checks)
                constant = CONSTANT.search(line)
                if constant and constant.group(2) in words_of_id:
                    hit = hit or names_the_setting(constant.group(1), words_of_id[constant.group(2)])
                if hit:
                    found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print("Name these settings through SettingId (renderer/settingIds/SettingId.h), not by their numbers.",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
