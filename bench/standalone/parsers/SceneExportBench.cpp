// Exporting the bundled benchmark scene (about two million triangles, TGeo geometry) against
// parsing the exported scene back, in one run; and the geometry-group export of a scene of 16
// equal groups with 1 and 8 workers of the session's scheduler.
#include "base/common/Exception.h"
#include "base/io/Vfs.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/ICore.h"
#include "renderer/export/ExportSource.h"
#include "renderer/export/ObjExporter.h"
#include "renderer/frame/RunState.h"
#include "renderer/scene/Scene.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "standalone/PackFileVfs.h"
#include "standalone/StandaloneLogger.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace Tessra {
namespace {

// With 32,768 triangles each, the groups make 524,288 triangles per export.
constexpr int EQUAL_GROUPS = 16;
// 128 × 128 quads of two triangles: 32,768 triangles a group.
constexpr int GRID = 128;

// The bundled pack beside the standalone program, or TESSRA_BUNDLED_PACK.
std::string bundledPack() {
    // A variable that is set wins even when its value is empty; the search beside the program
    // happens only when it is absent.
    if (char const* const chosen = std::getenv("TESSRA_BUNDLED_PACK")) {
        return chosen;
    }
    // Two parents up from the program file: /build/bench/program leads to
    // /build/standalone/resources/packed.data. A link that cannot be read throws.
    std::filesystem::path const self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "standalone" / "resources" / "packed.data").string();
}

Testing::TemporaryFolder const& exportFolder() {
    static Testing::TemporaryFolder const folder;
    return folder;
}

// A core, its settings (every setting at its default) and a logger for the whole program.
struct Host {
    // The library has to be started before the first instance is created, and the logger needs the
    // core's statistics, hence the order of the steps.
    Host() {
        ICore::initLib(ApplicationId::STANDALONE);
        core = ICore::createInstance(String("bench"));
        for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
            settings.set(PropertyDescriptor::getNth(index)->id, PropertyDescriptor::getNth(index)->defaultValue);
        }
        // This call also completes the static folder before the static host is complete, so at
        // exit the folder is removed after the host is destroyed.
        logger = makeAutoPtr<StandaloneLogger>(core->getStats(), exportFolder().filePath(""), console);
    }

    // Parses the scene file of the file system into a new scene of the core.
    IScene* parse(SharedPtr<Io::Abstract::VirtualFileSystem> const& files, char const* sceneFile) {
        Context context;
        context.core = core;
        // The scene is made by the core and outlives this call; a caller that is done with it
        // gives it back through the core's destroyScene.
        context.scene = core->createScene();
        context.settings = &settings;
        context.logger = logger.get();
        ScnParserXml parser(FilePath(String(sceneFile)), logger.get(), files);
        parser.parse(&context);
        return context.scene;
    }

    ICore* core = nullptr;
    StandaloneSettings settings;
    // Declared before the logger that is given it, so it is destroyed after it.
    std::ostringstream console;
    AutoPtr<StandaloneLogger> logger;
};

Host& host() {
    static Host instance;
    return instance;
}

// Exports the scene into the folder with the scheduler's worker count.
void exportInto(Scene& scene, Scheduler& scheduler, std::string const& folder) {
    Testing::RecordingLogger logger;
    RunState const runState;
    Array<SharedPtr<Abstract::RenderElement>> const renderElements;
    ExportSource const source{host().settings, scene, logger, &scheduler, runState, renderElements};
    // The base name "export" is what lets the parse benchmark open "export.scn" in the same
    // folder.
    ObjExporter().createObj(source, FilePath(String((folder + "/").c_str())), String("export"));
}

Scene& bundledScene() {
    // Parsed on the first call and shared by both bundled-scene benchmarks, which make that call
    // before their timed loops.
    static IScene* const scene =
        host().parse(makeSharedPtr<PackFileVfs>(FilePath(String(bundledPack().c_str()))), "export.scn");
    return *static_cast<Scene*>(scene);
}

Scheduler& scheduler(int const workers) {
    // One scheduler for all benchmarks: the latest call sets the worker count for every holder of
    // the reference, so each benchmark asks for its own count before exporting.
    static Scheduler instance("SceneExportBench", Scheduler::WORKER_PRIORITY_NORMAL);
    instance.setParallelWorkerThreadsCount(workers);
    return instance;
}

void BM_ExportBundledScene(benchmark::State& state) {
    Scene& scene = bundledScene();
    for (auto _ : state) {
        exportInto(scene, scheduler(8), exportFolder().file("bundled"));
    }
}
BENCHMARK(BM_ExportBundledScene)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseExportedBundledScene(benchmark::State& state) {
    // Exports for itself, so this benchmark also works when a filter leaves the export benchmark
    // out.
    exportInto(bundledScene(), scheduler(8), exportFolder().file("bundled"));
    SharedPtr<Io::Abstract::VirtualFileSystem> const files =
        makeSharedPtr<Io::DirectoryVfs>(exportFolder().filePath("bundled"));
    for (auto _ : state) {
        IScene* const scene = host().parse(files, "export.scn");
        // Destroying the scene keeps parsed copies from piling up over the rounds, and the pause
        // keeps that cost out of the parse time.
        state.PauseTiming();
        host().core->destroyScene(scene);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseExportedBundledScene)->Unit(benchmark::kMillisecond)->UseRealTime();

Scene& equalGroups() {
    // Built once, so the runs with 1 and 8 workers export the very same scene.
    static Scene* const scene = [] {
        auto* const made = static_cast<Scene*>(host().core->createScene());
        SharedPtr<Abstract::Material> const material;
        for (int group = 0; group < EQUAL_GROUPS; ++group) {
            GeometryGroup& geometry = Testing::addGroup(*made);
            for (int y = 0; y < GRID; ++y) {
                for (int x = 0; x < GRID; ++x) {
                    // Each group lies in its own plane: group 3 gets its quads at z = 3, with x
                    // and y from 0 to 127.
                    Testing::addQuad(geometry, Pos(float(x), float(y), float(group)), Dir(1.f, 0.f, 0.f),
                                     Dir(0.f, 1.f, 0.f));
                }
            }
            Testing::addInstance(geometry, material, nullptr);
        }
        return made;
    }();
    return *scene;
}

void BM_ExportEqualGroups(benchmark::State& state) {
    Scene& scene = equalGroups();
    Scheduler& workers = scheduler(int(state.range(0)));
    for (auto _ : state) {
        exportInto(scene, workers, exportFolder().file("groups"));
    }
    // Starts from a double, so the product is not computed in int. Each iteration adds 16 × 2 ×
    // 128 × 128 = 524,288 triangles, and the rate flag divides the total by the elapsed time.
    state.counters["triangles/s"] = benchmark::Counter(
        double(EQUAL_GROUPS) * 2 * GRID * GRID * double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time matters here: the default processor time covers the main thread alone and would miss
// the work done by the scheduler's workers.
BENCHMARK(BM_ExportEqualGroups)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
