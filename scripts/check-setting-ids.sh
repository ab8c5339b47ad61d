#!/usr/bin/env bash
# Fails when code names a built-in setting by its bare number instead of SettingId: every id is
# written once, in renderer/settings/BuiltinSettings.inc. Looks for the ids of that list in the
# places a setting id goes: the id argument of a settings call, a case label or comparison on an
# id, the key of an id map, and a constant that declares a setting id.
set -euo pipefail
cd "$(dirname "$0")/.."

list=renderer/settings/BuiltinSettings.inc
ids=$(sed -nE 's/^TESSRA_SETTING\([a-z0-9]+, [A-Za-z0-9]+, ([0-9]+),.*/\1/p' "$list" | paste -sd'|')
if [ -z "$ids" ]; then
  echo "no setting ids found in $list" >&2
  exit 2
fi

patterns=(
  # settings.get(117), world.setInt(170, mode), PropertyDescriptor::get(110)
  "\\b(get|set|setInt|setFloat|setBool|setStr|setVec3|setProperty|property|value|setValue)\\(\\s*($ids)\\s*[,)]"
  # case 101: in a settings double; id == 804
  "\\bcase\\s+($ids)\\s*:"
  "\\b[iI][dD]\\s*[!=]=\\s*($ids)\\b"
  # {330, 2.2f} or {110, Property::makeInt(64)}; values[994] = ...
  "\\{\\s*($ids)\\s*,\\s*(Property|Abstract::Settings::Property|-?[0-9]*\\.[0-9]*f\\s*\\})"
  "\\[\\s*($ids)\\s*\\]\\s*=\\s*(Property|Abstract::Settings::Property)"
  # constexpr int MAX_RAY_DEPTH = 117; // "shading.maxRayDepth"
  "constexpr\\s+(int|std::int32_t)\\s+\\w+\\s*=\\s*($ids)\\s*;\\s*//.*\"?[a-z]+\\.[a-zA-Z.]+"
  "constexpr\\s+(int|std::int32_t)\\s+(SETTING_\\w+|\\w+_SETTING(_ID)?|\\w+_SETTING_ID)\\s*=\\s*($ids)\\s*;"
)

# The tracked sources of a checkout; every source file below the root elsewhere.
search() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git grep -nE "$1" -- '*.cpp' '*.h' ":!$list"
  else
    grep -rnE "$1" --include='*.cpp' --include='*.h' --exclude-dir=build base renderer standalone tests bench
  fi
}

found=0
for pattern in "${patterns[@]}"; do
  if search "$pattern"; then
    found=1
  fi
done
if [ "$found" -ne 0 ]; then
  echo "Name these settings through SettingId (renderer/settings/SettingId.h), not by their numbers." >&2
  exit 1
fi
