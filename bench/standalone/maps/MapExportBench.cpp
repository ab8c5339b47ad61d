// Writing a map library of 10,000 procedural maps through the export's resource manager, against
// reading that library back with the application's material parser. The maps are 2,500 groups of a
// noise, a checker and a gradient blended by a mix, each with its own values; every map is a
// definition of its own in the written library.

#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "base/io/StagedFiles.h"
#include "base/io/Vfs.h"
#include "base/string/FloatText.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/export/ResourceManager.h"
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

constexpr int GROUPS = 2500;
// A noise, a checker, a gradient and the mix of them.
constexpr int MAPS_PER_GROUP = 4;

Testing::TemporaryFolder const& exportFolder() {
    static Testing::TemporaryFolder const folder;
    return folder;
}

String number(float const value) {
    return floatText(value);
}

// The source library: one mix definition per group, its inputs inline.
String sourceLibrary() {
    String text("<mtlLib>\n");
    for (int i = 0; i < GROUPS; ++i) {
        float const t = float(i) / float(GROUPS);
        text += "<mapDefinition name=\"group" + toStr(i) + "\"><map class=\"mix\">";
        text += "<a><map class=\"noise\"><type>" + String(i % 2 == 0 ? "perlin" : "cellular") + "</type><size>" +
                number(0.1f + t) + "</size><levels>" + number(1.f + 3.f * t) + "</levels></map></a>";
        text += "<b><map class=\"checker\"><size>" + number(2.f + t) + "</size></map></b>";
        text += "<amountB><map class=\"gradient\"><mode>" + String(i % 3 == 0 ? "u" : (i % 3 == 1 ? "v" : "radial")) +
                "</mode><uvMap><mode>uvw</mode><scale>" + number(1.f + t) + " 2 1</scale><rotateZ>" + number(90.f * t) +
                "</rotateZ></uvMap></map></amountB>";
        text += "<operation>mix</operation></map></mapDefinition>\n";
    }
    return text + "</mtlLib>\n";
}

// The maps, built once by the application's parser.
MapDefinitions const& sourceMaps() {
    static NodeNaming naming;
    static MapDefinitions maps;
    static MaterialDefinitions materials;
    static bool const parsed = [] {
        MtlParserXml parser(FilePath(String("source.mtl")), nullptr, nullptr, &naming, &maps, &materials,
                            makeSharedPtr<Io::SystemVfs>());
        parser.parseLibrary(sourceLibrary());
        return true;
    }();
    (void)parsed;
    return maps;
}

// Writes every map into the export's map library; returns its path.
FilePath writeLibrary() {
    Testing::RecordingLogger logger;
    Testing::TemporaryFolder const& folder = exportFolder();
    FileWriter maps(folder.filePath("export-maps.mtl"), 0);
    FileWriter library(folder.filePath("export.mtl"), 0);
    maps << "<mtlLib>\n";
    library << "<mtlLib>\n";
    // The exported textures' copies (none here) are staged and dropped with the benchmark's round.
    Io::StagedFiles staged;
    ResourceManager manager(&logger, FilePath(String("assets/")), Testing::ExportFolder::madeAssets(folder), maps,
                            library, staged, SharedPtr<Io::Abstract::VirtualFileSystem const>());
    for (auto const& [name, definition] : sourceMaps()) {
        XmlWriterNode reference("value", String());
        manager.requestColorOrMap(definition.input, false, reference);
    }
    maps << "</mtlLib>\n";
    library << "</mtlLib>\n";
    // Every map must have written itself: a fallback would measure something else.
    if (!logger.messages().empty()) {
        throw Exception("A map took the export's fallback: " + logger.messages().front().text());
    }
    return maps.path();
}

void BM_WriteMapLibrary(benchmark::State& state) {
    sourceMaps();
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeLibrary());
    }
    state.SetItemsProcessed(state.iterations() * GROUPS * MAPS_PER_GROUP);
}
BENCHMARK(BM_WriteMapLibrary)->Unit(benchmark::kMillisecond);

void BM_ParseMapLibrary(benchmark::State& state) {
    sourceMaps();
    std::ifstream file(writeLibrary().text().asciiStr(), std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    String const text = String::fromUtf8(bytes.c_str());
    for (auto _ : state) {
        NodeNaming naming;
        MapDefinitions maps;
        MaterialDefinitions materials;
        MtlParserXml parser(FilePath(String("export-maps.mtl")), nullptr, nullptr, &naming, &maps, &materials,
                            makeSharedPtr<Io::SystemVfs>());
        parser.parseLibrary(text);
        benchmark::DoNotOptimize(maps.size());
    }
    state.SetItemsProcessed(state.iterations() * GROUPS * MAPS_PER_GROUP);
}
BENCHMARK(BM_ParseMapLibrary)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra
