/*
 * Measures splitting text into lines, once from a memory buffer and once from a file with the same
 * content. Both benchmarks generate 50000 lines up front, then build a fresh text stream in each
 * iteration and read it to the end, so the cost of setting up the stream is included. The
 * difference between them shows what reading through a file adds.
 */
#include "base/common/AutoPtr.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileOutputStream.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/TextInputStream.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace Tessra;
using namespace Tessra::Io;

namespace {

// OBJ-like lines with CR LF endings.
std::string sampleText(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        // std::to_string writes six decimals, so i = 1500 gives "v 1.500000 45 -1.25".
        text += "v " + std::to_string(i * 0.001) + " " + std::to_string(i % 97) + " -1.25\r\n";
    }
    return text;
}

// Consumes the stream; a second count needs a new one.
std::int64_t countLines(TextInputStream& stream) {
    std::int64_t lines = 0;
    while (stream.readLine()) {
        ++lines;
    }
    return lines;
}

void BM_TextLinesFromMemory(benchmark::State& state) {
    std::string const text = sampleText(50000);
    for (auto _ : state) {
        TextInputStream stream(makeAutoPtr<MemoryInputStream>(text.data(), std::int64_t(text.size())),
                               TextEncoding::Detect);
        benchmark::DoNotOptimize(countLines(stream));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TextLinesFromMemory)->Unit(benchmark::kMillisecond);

void BM_TextLinesFromFile(benchmark::State& state) {
    std::string const text = sampleText(50000);
    // Declared before the loop so that the folder outlasts all reads of the file in it.
    Testing::TemporaryFolder const folder("tessra-textline-bench");
    FilePath const path = folder.filePath("lines.txt");
    {
        // The inner scope destroys the output stream before the timed loop opens the same file for
        // reading.
        FileOutputStream out(path);
        out.write(text.data(), std::int64_t(text.size()));
    }
    for (auto _ : state) {
        TextInputStream stream(path);
        benchmark::DoNotOptimize(countLines(stream));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TextLinesFromFile)->Unit(benchmark::kMillisecond);

} // namespace
