/*
 * Measures the basic operations of String: building from bytes, copying, appending, converting
 * from UTF-8 and to the native form, and replacing. Each benchmark makes its result afresh in
 * every iteration, so creation and destruction are part of the time. Handing the result's pointer
 * to the benchmark library keeps the work from being optimized away.
 */
#include "base/string/String.h"

#include <benchmark/benchmark.h>

namespace {

using Tessra::String;

// Texts are built and copied everywhere names, paths and XML values pass through.
void BM_ConstructFromBytes(benchmark::State& state) {
    for (auto _ : state) {
        String s("materialDefinition");
        benchmark::DoNotOptimize(s.wideStr());
    }
}
BENCHMARK(BM_ConstructFromBytes);

void BM_Copy(benchmark::State& state) {
    String const source("/home/user/scenes/interior/textures/floor_diffuse.png");
    for (auto _ : state) {
        String copy(source);
        benchmark::DoNotOptimize(copy.wideStr());
    }
}
BENCHMARK(BM_Copy);

void BM_AppendUnits(benchmark::State& state) {
    for (auto _ : state) {
        String s;
        for (int i = 0; i < state.range(0); ++i) {
            // Starting from an empty string each time, the loop includes whatever growth of
            // storage the appends cause. Letters repeat after 26 units.
            s += static_cast<wchar_t>(L'a' + i % 26);
        }
        benchmark::DoNotOptimize(s.wideStr());
    }
}
BENCHMARK(BM_AppendUnits)->Arg(16)->Arg(256);

void BM_FromUtf8(benchmark::State& state) {
    // ASCII mixed with one two-byte and one three-byte sequence, so the conversion cannot treat
    // every byte as a character.
    char const* const text = "caf\xC3\xA9 \xE2\x82\xAC scene/geometry/mesh_0001.tgeo";
    for (auto _ : state) {
        String s = String::fromUtf8(text);
        benchmark::DoNotOptimize(s.wideStr());
    }
}
BENCHMARK(BM_FromUtf8);

void BM_ToNative(benchmark::State& state) {
    // Converted once outside the loop; only the way to the native form is timed.
    String const s = String::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC scene/geometry/mesh_0001.tgeo");
    for (auto _ : state) {
        auto native = String::toNative(s);
        benchmark::DoNotOptimize(native.get());
    }
}
BENCHMARK(BM_ToNative);

void BM_ReplaceAll(benchmark::State& state) {
    String const source("a \"quoted\" value with \"several\" quotes inside \"it\"");
    for (auto _ : state) {
        // A fresh copy is needed because the replacement itself contains a quote: with a reused
        // string, every iteration would find the six quotes again and add six more units.
        String s(source);
        s.replaceAll(String("\""), String("\\\""));
        benchmark::DoNotOptimize(s.wideStr());
    }
}
BENCHMARK(BM_ReplaceAll);

} // namespace
