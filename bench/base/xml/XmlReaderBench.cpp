/*
 * Times three steps of XML handling on a generated material library: parsing text into reader
 * nodes, the nesting check alone, and printing a tree back to text. The library text or tree is
 * prepared before each timed loop, so only the step under test counts. Parsing and the check both
 * report the text length as items, so their rates can be compared directly at 1000 materials, a
 * size both run.
 */
#include "base/xml/XmlNestingCheck.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlWriterNode.h"

#include <benchmark/benchmark.h>

namespace Tessra {
namespace {

// A material library of the given number of materials, each with a few attributes and leaves.
String makeLibrary(int const materials) {
    XmlWriterNode library("mtllib", "");
    for (int i = 0; i < materials; ++i) {
        XmlWriterNode& material = library.addChild("material", "");
        material.addAttribute("name", "material " + toStr(i)).addAttribute("class", "standard");
        material.addChild("diffuse", "0.5 0.25 0.125");
        material.addChild("reflect", "0.04 0.04 0.04");
        material.addChild("glossiness", 0.75);
        material.addChild("note", "a <longer> text & some more words in it");
    }
    return library.toString(true);
}

void parseLibrary(benchmark::State& state) {
    String const text = makeLibrary(int(state.range(0)));
    for (auto _ : state) {
        // The tree is built and destroyed within the iteration, so the figure includes freeing the
        // nodes.
        XmlReaderNode const top(text);
        benchmark::DoNotOptimize(top.getFirstChild());
    }
    state.SetItemsProcessed(state.iterations() * text.length());
}

BENCHMARK(parseLibrary)->Arg(10)->Arg(1000)->Arg(20000);

// The share of parsing that the nesting check before it takes.
void checkLibraryNesting(benchmark::State& state) {
    String const text = makeLibrary(int(state.range(0)));
    for (auto _ : state) {
        Detail::checkXmlNesting(text.wideStr(), XmlReaderNode::MAX_NESTING_DEPTH);
    }
    state.SetItemsProcessed(state.iterations() * text.length());
}

BENCHMARK(checkLibraryNesting)->Arg(1000);

void printLibrary(benchmark::State& state) {
    XmlReaderNode const top(makeLibrary(int(state.range(0))));
    XmlWriterNode copy("copy", "");
    // The conversion to writer nodes happens once, outside the loop.
    copy.addTree(*top.getFirstChild());
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy.toString(true));
    }
}

BENCHMARK(printLibrary)->Arg(1000);

} // namespace
} // namespace Tessra
