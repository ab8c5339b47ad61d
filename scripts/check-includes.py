#!/usr/bin/env python3
"""Checks every project include of base/, renderer/ and standalone/ against the layers of
ARCHITECTURE.md ("Include directions"): a file may include files of its own layer and of the
layers below it, never of a layer above. Includes that break the rule today are listed in
EXCEPTIONS below; the list only shrinks. An exception that no longer occurs fails the check too,
so that its line is deleted when the include goes.

Usage: check-includes.py [repository root]   (exit status 0 when every include is allowed)
"""

import pathlib
import re
import sys

SOURCE_FOLDERS = ("base", "renderer", "standalone")
INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:base|renderer|standalone)/[^"]+)"')

# Includes against the layers that exist today, one "including file -> included file" a line.
# Remove a line when its include goes; never add one for new code: move the declaration to the
# lower layer instead, or change the table in ARCHITECTURE.md when the layers themselves are wrong.
EXCEPTIONS = """
base/common/Assert.cpp -> base/system/Unix.h
base/common/Assert.cpp -> base/system/Utils.h
base/common/Assert.cpp -> base/thread/Lock.h
base/string/StringUtils.cpp -> base/system/Utils.h
renderer/components/renderers/ImportanceModifier.h -> renderer/ui/CallbackList.h
renderer/misc/shaders/SkyShader.cpp -> renderer/scene/lights/Sun.h
renderer/misc/shaders/SunDisc.cpp -> renderer/scene/lights/Sun.h
renderer/raytracing/PortalDensity.h -> renderer/scene/lights/PortalTriangle.h
renderer/raytracing/RaytracingCoreFinalize.cpp -> renderer/scene/materials/Material.h
renderer/raytracing/ShadowTransmission.cpp -> renderer/components/directLighting/VolumeShader.h
renderer/raytracing/ShadowTransmission.cpp -> renderer/scene/materials/Material.h
renderer/raytracing/ShadowTransmission.cpp -> renderer/scene/materials/maps/TextureCache.h
renderer/raytracing/bvh/HitRecording.cpp -> renderer/scene/materials/Material.h
renderer/raytracing/embree/EmbreeHitRecording.cpp -> renderer/scene/materials/Material.h
renderer/scene/MaterialSet.h -> renderer/scene/materials/Material.h
renderer/scene/PrimitiveData.h -> renderer/scene/materials/maps/Map.h
renderer/scene/Scene.cpp -> renderer/components/directLighting/LightShader.h
renderer/scene/Scene.cpp -> renderer/components/directLighting/VolumeShader.h
renderer/scene/Scene.h -> renderer/scene/lights/Sun.h
renderer/scene/Scene.h -> renderer/scene/materials/Material.h
renderer/scene/displacement/DisplacementContext.cpp -> renderer/scene/lights/Sun.h
renderer/scene/materials/maps/ProjMap.cpp -> renderer/components/directLighting/DirectLightingCore.h
renderer/shading/IShadeContext.h -> renderer/scene/materials/bsdf/BsdfComponents.h
renderer/shading/ShadeContext.h -> renderer/components/directLighting/CachedLights.h
renderer/shading/ShadeContext.h -> renderer/scene/materials/bsdf/BsdfContext.h
"""


def read_layers(architecture):
    """The layers of the "layers" block, top first: a list of lists of path prefixes."""
    text = architecture.read_text(encoding="utf-8")
    match = re.search(r"^```layers\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not match:
        sys.exit(f"{architecture}: no ```layers block")
    layers = []
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            layers.append(line.split())
    return layers


def layer_table(layers):
    """Path prefix -> layer height (0 for the lowest layer)."""
    table = {}
    for index, prefixes in enumerate(layers):
        for prefix in prefixes:
            if prefix in table:
                sys.exit(f"ARCHITECTURE.md: {prefix} is in two layers")
            table[prefix] = len(layers) - 1 - index
    return table


def layer_of(path, table):
    """The layer of the most specific entry that names the path: the file itself, the file without
    its extension (a header and its source), or its nearest folder. None when no entry does."""
    parts = path.split("/")
    candidates = [path, path.rsplit(".", 1)[0]] + ["/".join(parts[:length]) for length in range(len(parts) - 1, 0, -1)]
    for candidate in candidates:
        if candidate in table:
            return table[candidate]
    return None


def read_exceptions():
    allowed = set()
    for line in EXCEPTIONS.splitlines():
        line = line.strip()
        if line:
            source, target = (part.strip() for part in line.split("->"))
            allowed.add((source, target))
    return allowed


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    table = layer_table(read_layers(root / "ARCHITECTURE.md"))
    allowed = read_exceptions()
    used = set()
    problems = []
    for folder in SOURCE_FOLDERS:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            source = file.relative_to(root).as_posix()
            source_layer = layer_of(source, table)
            if source_layer is None:
                problems.append(f"{source}: in no layer; add its folder to the layers of ARCHITECTURE.md")
                continue
            for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                target_layer = layer_of(target, table)
                if target_layer is None or target_layer <= source_layer:
                    continue
                if (source, target) in allowed:
                    used.add((source, target))
                    continue
                problems.append(f"{source}:{number}: includes {target}, which is in a layer above it")
    for source, target in sorted(allowed - used):
        problems.append(f"exception no longer needed, delete it: {source} -> {target}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include problem(s); the layers are in ARCHITECTURE.md, \"Include directions\"")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
