#include "tests/base/io/IesTestText.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra {
namespace {

// A file that takes every path of the reader: keywords, a tilt block and a quadrant table.
std::string validFile() {
    Testing::IesText file;
    file.keywords = "IESNA:LM-63-1995\n[TEST] fuzz\n[MANUFAC] none\n";
    file.tilt = "TILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n";
    file.horizontal = "0 45 90\n";
    file.lamp = "1 1000 2 3 3\n";
    file.candela = "100 50 10\n80 40 8\n60 30 6\n";
    return file.str();
}

TEST(IesFuzzTest, DamagedFilesFailCleanly) {
    std::string const valid = validFile();
    ASSERT_TRUE(Testing::parseIes(valid).distribution);
    std::vector<std::uint8_t> const bytes(valid.begin(), valid.end());
    Testing::fuzzReader(bytes, Fuzzing::Ies::read);
}

TEST(IesFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("Ies", Fuzzing::Ies::read);
}

} // namespace
} // namespace Tessra
