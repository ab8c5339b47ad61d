// Writing a material library of 10,000 distinct native materials through the export's resource
// manager, against reading that library back with the application's material parser. Every
// material has every group (reflection, refraction, translucency, emission, volume, opacity, alpha
// mode, portal and flags) with constant inputs.

#include "base/io/FileWriter.h"
#include "base/io/StagedFiles.h"
#include "base/io/Vfs.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/export/ResourceManager.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/support/ExportFolder.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// Both the divisor that spreads the values over the materials and the item count of each round, so
// changing it alters the materials themselves as well as their number.
constexpr int MATERIALS = 10000;

// The export folder, removed when the program ends.
Testing::TemporaryFolder const& exportFolder() {
    static Testing::TemporaryFolder const folder;
    return folder;
}

// Material i: every group present, every value its own.
SharedPtr<IMaterial> material(int const i) {
    // Runs from 0 to 0.9999. Material 5000 has t = 0.5, hence a diffuse of (0.4, 0.4, 0.35) and a
    // reflection index of 1.5; material 0 has t = 0, so its anisotropy, translucency level and
    // volume emission distance are all zero.
    float const t = float(i) / float(MATERIALS);
    NativeMtlData d;
    // The same name for all of them: the materials differ in their values alone.
    d.name = "Brick";
    d.diffuse.setColor(Rgb(0.8f * t, 0.4f, 0.1f + 0.5f * t));
    d.reflectColor.setColor(Rgb(0.9f, 0.85f * t, 0.8f));
    d.reflectIor.setColor(Rgb(1.f + t));
    d.reflectGlossiness.setColor(Rgb(0.2f, 0.5f, t));
    d.anisotropy.setColor(Rgb(0.7f * t));
    d.anisoRotation.setColor(Rgb(t / 3.f));
    d.bsdfType = BsdfLobeType::Ward;
    d.refractColor.setColor(Rgb(1.f, 0.95f, t));
    d.refractGlossiness.setColor(Rgb(0.95f * t));
    d.refractIor.setColor(Rgb(1.33f + t));
    d.glassMode = GlassMode::Caustics;
    d.translucencyColor.setColor(Rgb(0.3f, 0.6f * t, 0.2f));
    d.translucencyLevel.setColor(Rgb(0.35f * t));
    d.emission.color.setColor(Rgb(5.f * t, 4.f, 3.f));
    d.emission.glossiness = 0.5f * t;
    d.emission.twosided = true;
    d.attenuationDist = 2.5f + t;
    d.attenuationColor.setColor(Rgb(0.5f, 0.7f * t, 0.9f));
    d.volumeEmissionColor = Rgb(0.1f * t, 0.2f, 0.3f);
    d.volumeEmissionDist = 4.f * t;
    d.scatteringAlbedo.setColor(Rgb(0.8f, 0.8f * t, 0.6f));
    d.meanCosine = 0.3f * t;
    d.sssMode = true;
    d.opacity.setColor(Rgb(0.5f, 0.6f * t, 0.7f));
    d.alphaMode = AlphaInteraction::Solid;
    d.portal = true;
    d.bsdfFlags = Flags<BsdfFlags>(5u);
    return d.createMaterial();
}

std::vector<SharedPtr<IMaterial>> const& materials() {
    // Built on the first call and kept until the program ends, so the raw pointers handed to the
    // resource manager stay valid through every round.
    static std::vector<SharedPtr<IMaterial>> const all = [] {
        std::vector<SharedPtr<IMaterial>> made;
        for (int i = 0; i < MATERIALS; ++i) {
            made.push_back(material(i));
        }
        return made;
    }();
    return all;
}

// Writes the library of every material; returns its path.
FilePath writeLibrary() {
    Testing::RecordingLogger logger;
    Testing::TemporaryFolder const& folder = exportFolder();
    // Each call uses the same two file names in the shared folder, so rounds don't pile up files.
    FileWriter maps(folder.filePath("export-maps.mtl"), 0);
    FileWriter library(folder.filePath("export.mtl"), 0);
    maps << "<mtlLib>\n";
    library << "<mtlLib>\n";
    // The exported textures' copies (none here) are staged and dropped with the benchmark's round.
    Io::StagedFiles staged;
    // Made anew in each call, so no round starts with materials an earlier manager has already
    // met. It is declared after the logger, the writers and the staged files it is given, and is
    // therefore destroyed before them.
    ResourceManager manager(&logger, FilePath(String("assets/")), Testing::ExportFolder::madeAssets(folder), maps,
                            library, staged, SharedPtr<Io::Abstract::VirtualFileSystem const>());
    for (SharedPtr<IMaterial> const& material : materials()) {
        XmlWriterNode reference("material", String());
        manager.requestMaterial(material.get(), reference);
    }
    maps << "</mtlLib>\n";
    library << "</mtlLib>\n";
    // Both writers are destroyed on return, before a caller can open the file by this path.
    return library.path();
}

void BM_WriteMaterialLibrary(benchmark::State& state) {
    // Builds the materials ahead of the timed loop; otherwise the first round would pay for them.
    materials();
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeLibrary());
    }
    state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(BM_WriteMaterialLibrary)->Unit(benchmark::kMillisecond);

void BM_ParseMaterialLibrary(benchmark::State& state) {
    // Written and loaded into memory once, ahead of the loop, so the rounds time the parse without
    // reading the library from disk.
    std::ifstream file(writeLibrary().text().asciiStr(), std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    String const text = String::fromUtf8(bytes.c_str());
    for (auto _ : state) {
        // Empty tables for each round, so that no definition meets its namesake from the round
        // before. Their destruction at the end of the round is timed too.
        NodeNaming naming;
        MapDefinitions maps;
        MaterialDefinitions definitions;
        MtlParserXml parser(FilePath(String("export.mtl")), nullptr, nullptr, &naming, &maps, &definitions,
                            makeSharedPtr<Io::SystemVfs>());
        parser.parseLibrary(text);
        benchmark::DoNotOptimize(definitions.size());
    }
    state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(BM_ParseMaterialLibrary)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
