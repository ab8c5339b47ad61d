// Parsing and loading a scene of 20 geometry groups of about 100,000 triangles each, from OBJ files
// (the application's reader) and from TGeo files (the core's reader); groups load in parallel.

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/io/Vfs.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IScene.h"
#include "renderer/meshFiles/MeshFile.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "standalone/StandaloneLogger.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Tessra {
namespace {

// Both benchmarks share these sizes: prepareFiles builds the files from them and parseScene
// derives its triangle rate from them.
constexpr int GROUPS = 20;
// 224 × 224 quads of two triangles: 100,352 triangles a group.
constexpr int GRID = 224;

// The folder of the generated files, removed when the program ends.
std::filesystem::path const& benchFolder() {
    // The folder is created on the first call and lives until static destruction, so files written
    // for one benchmark are still there for the other.
    static Testing::TemporaryFolder const folder("tessra-scene-load");
    return folder.path();
}

void writeGridObj(std::filesystem::path const& path, int const seed) {
    std::ostringstream text;
    for (int y = 0; y <= GRID; ++y) {
        for (int x = 0; x <= GRID; ++x) {
            // The height depends on position and seed and stays between 0 and 0.16. With seed 0,
            // vertex (1, 1) gives 20 % 17 = 3, so z is 0.03.
            text << "v " << x << ' ' << y << ' ' << ((x * 7 + y * 13 + seed) % 17) * 0.01 << '\n';
        }
    }
    text << "vn 0 0 1\nvt 0 0 0\nvt 1 0 0\nvt 1 1 0\nusemtl 0\n";
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            // OBJ indices start at 1 and a row holds GRID + 1 = 225 vertices. For the first quad a
            // is 1, b is 2, d is 226 (the start of the next row) and c is 227; the two triangles
            // share the diagonal from a to c.
            int const a = y * (GRID + 1) + x + 1;
            int const b = a + 1;
            int const c = a + GRID + 2;
            int const d = a + GRID + 1;
            text << "f " << a << "/1/1 " << b << "/2/1 " << c << "/3/1\n";
            text << "f " << a << "/1/1 " << c << "/3/1 " << d << "/2/1\n";
        }
    }
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // prepareFiles opens the same path for conversion.
    std::ofstream(path) << text.str();
}

// Writes the OBJ and TGeo copies of every group and one scene for each format, once per process.
void prepareFiles() {
    // Later calls skip the lambda. If it throws, the static stays uninitialised and the next call
    // runs it again.
    static bool const prepared = [] {
        std::filesystem::path const folder = benchFolder();
        SharedPtr<Io::Abstract::VirtualFileSystem> const vfs = makeSharedPtr<Io::SystemVfs>();
        std::ostringstream obj;
        std::ostringstream tgeo;
        obj << "<scene><camera class='perspective'><origin>0 0 -10</origin><target>0 0 0</target>"
               "<roll>0 1 0</roll></camera>";
        // Both scenes start from the same camera text and differ just in the extension of their
        // geometry files, which keeps the two benchmarks comparable.
        tgeo << obj.str();
        for (int group = 0; group < GROUPS; ++group) {
            std::string const name = "group" + std::to_string(group);
            writeGridObj(folder / (name + ".obj"), group);
            AutoPtr<Io::Abstract::MeshFile> const source =
                Io::Abstract::MeshFile::create(FilePath(String((folder / (name + ".obj")).c_str())), vfs);
            Io::TGeoMeshFile target(FilePath(String((folder / (name + ".tgeo")).c_str())),
                                    SharedPtr<Io::Abstract::VirtualFileSystem const>(vfs));
            // The test short-circuits: a source that failed to load is not passed to save, and the
            // message joins the error texts of both files.
            if (!source->isOk() || !target.save(*source)) {
                throw Exception(String("Cannot convert ") + String(name.c_str()) + String(".obj: ") +
                                source->getErrorDescription() + String(" ") + target.getErrorDescription());
            }
            // Read as three rows of four, the numbers are an identity matrix with the group's
            // index as its z translation, so the groups are stacked one unit apart.
            std::string const instance = "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 " + std::to_string(group) +
                                         "</transform><material class='native'/></instance>";
            obj << "<geometryGroup><object class='file'>" << name << ".obj</object>" << instance << "</geometryGroup>";
            tgeo << "<geometryGroup><object class='file'>" << name << ".tgeo</object>" << instance
                 << "</geometryGroup>";
        }
        std::ofstream(folder / "obj.scn") << obj.str() << "</scene>";
        std::ofstream(folder / "tgeo.scn") << tgeo.str() << "</scene>";
        return true;
    }();
    benchmark::DoNotOptimize(prepared);
}

void startLibrary() {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so the initialisation sits behind a static.
    static bool const started = [] {
        ICore::initLib(ApplicationId::STANDALONE);
        return true;
    }();
    benchmark::DoNotOptimize(started);
}

// The timer starts when the state loop begins, so the library start, file generation, core and
// settings above the loop are not measured.
void parseScene(benchmark::State& state, char const* sceneFile) {
    startLibrary();
    prepareFiles();
    ICore* const core = ICore::createInstance(String("bench"));
    std::ostringstream console;
    StandaloneLogger logger(core->getStats(), FilePath(String(benchFolder().c_str())), console);
    StandaloneSettings settings;
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        settings.set(PropertyDescriptor::getNth(index)->id, PropertyDescriptor::getNth(index)->defaultValue);
    }
    // The scene is named without a directory, as are the geometry files inside it, so this file
    // system is given the folder that holds them.
    SharedPtr<Io::Abstract::VirtualFileSystem> const vfs =
        makeSharedPtr<Io::DirectoryVfs>(FilePath(String(benchFolder().c_str())));
    for (auto _ : state) {
        Context context;
        context.core = core;
        context.scene = core->createScene();
        context.settings = &settings;
        context.logger = &logger;
        ScnParserXml parser(FilePath(String(sceneFile)), &logger, vfs);
        parser.parse(&context);
        // Destroying the scene is kept out of the measurement. The parser and the context go out
        // of scope after timing resumes, so their destructors are counted.
        state.PauseTiming();
        core->destroyScene(context.scene);
        state.ResumeTiming();
    }
    // One iteration loads 20 * 2 * 224 * 224 = 2,007,040 triangles; kIsRate divides the total by
    // the elapsed time.
    state.counters["triangles/s"] =
        benchmark::Counter(double(GROUPS) * 2 * GRID * GRID * double(state.iterations()), benchmark::Counter::kIsRate);
    // The core serves all iterations and is destroyed last, after the loop has destroyed the
    // scenes created from it.
    ICore::destroyInstance(core);
}

void BM_SceneLoadObj(benchmark::State& state) {
    parseScene(state, "obj.scn");
}
// Groups load in parallel, and the default CPU time covers the main thread without its workers, so
// wall-clock time is used.
BENCHMARK(BM_SceneLoadObj)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneLoadTGeo(benchmark::State& state) {
    parseScene(state, "tgeo.scn");
}
BENCHMARK(BM_SceneLoadTGeo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
