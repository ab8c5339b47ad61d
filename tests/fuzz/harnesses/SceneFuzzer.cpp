// A scene file with the files it names (its settings files, material libraries, textures, light
// profiles), parsed into a scene as a render run parses it, render elements made by a core.
#include "renderer/core/Core.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/VirtualFolder.h"
#include "tests/standalone/parsers/SceneRun.h"

namespace Tessra::Fuzzing::Scene {

bool read(Input const input) {
    // One core serves every input, as one serves every frame of a run.
    static Core core(String("fuzz"));
    std::vector<VirtualFile> const files = filesOf(input, "scene.scn");
    Testing::SceneRun run;
    run.context.core = &core;
    for (std::size_t i = 1; i < files.size(); ++i) {
        run.addFile(files[i].name, files[i].bytes);
    }
    return run.parse(files.front().bytes).empty();
}

} // namespace Tessra::Fuzzing::Scene
