/*
 * Measures deflate compression and decompression of 8 MiB of generated data held in memory, with
 * small and large transfer sizes. Compression pushes the data through a stream whose output is
 * collected in a string; decompression first makes such a string, untimed, and then reads it back
 * repeatedly. Both report speed in uncompressed bytes, so their figures can be compared.
 */
#include "base/common/AutoPtr.h"
#include "base/io/DeflateInputStream.h"
#include "base/io/DeflateOutputStream.h"
#include "base/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Io;

namespace {

// Mesh-like data: small float values, partly repetitive.
std::string sampleData(std::size_t size) {
    // The fixed seed gives the same bytes on every call, so both benchmarks work on equal data.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        // Of every 256 bytes the first 64 hold sixteen times 1.0 and the other 192 hold 48 random
        // floats.
        float const value = (i / 64) % 4 == 0 ? 1.0f : coordinate(random);
        std::memcpy(&data[i], &value, 4);
    }
    return data;
}

// Appends to a string it does not own; that string must outlive the stream.
class Sink : public BinaryOutputStream {
public:
    explicit Sink(std::string& bytes) : mBytes(bytes) {}
    void flush() override {}

protected:
    void writeImpl(void const* data, std::int64_t count) override {
        mBytes.append(static_cast<char const*>(data), std::size_t(count));
    }

private:
    std::string& mBytes;
};

// writeSize must not be 0, or the loop would never advance. The last write is cut to what remains.
std::string compress(std::string const& data, std::size_t writeSize) {
    std::string compressed;
    DeflateOutputStream out(makeAutoPtr<Sink>(compressed));
    for (std::size_t at = 0; at < data.size(); at += writeSize) {
        out.write(data.data() + at, std::int64_t(std::min(writeSize, data.size() - at)));
    }
    // Deflate holds output back until its stream is finished, so closing has to come before the
    // string is returned.
    out.close();
    return compressed;
}

void BM_DeflateCompress(benchmark::State& state) {
    std::string const data = sampleData(8 << 20);
    std::size_t const writeSize = std::size_t(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compress(data, writeSize));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_DeflateCompress)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_DeflateDecompress(benchmark::State& state) {
    std::string const data = sampleData(8 << 20);
    std::string const compressed = compress(data, 65536);
    std::vector<char> buffer(std::size_t(state.range(0)));
    for (auto _ : state) {
        DeflateInputStream in(makeAutoPtr<MemoryInputStream>(compressed.data(), std::int64_t(compressed.size())));
        // The first short read ends the loop. With 65536 bytes per read, the 8 MiB take 128 full
        // reads and one more that finds nothing left.
        while (in.read(buffer.data(), std::int64_t(buffer.size())) == std::int64_t(buffer.size())) {
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_DeflateDecompress)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
