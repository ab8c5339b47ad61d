/*
 * Checks that a render report in XML comes back as three figures: passes, render time and rays per
 * second. The first two tests send their text through a fixture helper that writes a temporary
 * file and builds the reader from its path, so file access is exercised too. Bad content has to
 * leave zeros, while an absent file has to throw.
 */
#include "standalone/BenchmarkStats.h"

#include "base/common/Exception.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

class BenchmarkStatsTest : public ::testing::Test {
protected:
    BenchmarkStats read(std::string const& text) {
        // Every call overwrites the same stats.xml, so a figure has to be read before the next
        // text is written.
        Testing::writeFile(mFolder.file("stats.xml"), text);
        return BenchmarkStats(mFolder.filePath("stats.xml"));
    }

    Testing::TemporaryFolder mFolder;
};

TEST_F(BenchmarkStatsTest, ReadsTheThreeFiguresOfAReport) {
    // The decoys matter: the 99 sits under scene instead of stats and must not replace the 12, and
    // "parsing" must not be taken for the render time. Names match in any letter case, and the
    // blank before 1234567.9 is skipped.
    BenchmarkStats const stats = read("<?xml version=\"1.0\"?>\n"
                                      "<tessra_report>\n"
                                      "  <scene><stat name=\"passes\">99</stat></scene>\n"
                                      "  <times><time name=\"parsing\">5</time><time name=\"Render\">83456</time></times>\n"
                                      "  <stats>\n"
                                      "    <stat name=\"rays\">777</stat>\n"
                                      "    <stat name=\"Passes\">12</stat>\n"
                                      "    <stat name=\"RAYS_PER_SECOND\"> 1234567.9</stat>\n"
                                      "  </stats>\n"
                                      "</tessra_report>\n");
    EXPECT_EQ(stats.passes, 12);
    EXPECT_EQ(stats.renderTime, 83456);
    EXPECT_DOUBLE_EQ(stats.raysPerSecond, 1234567.9);
}

TEST_F(BenchmarkStatsTest, MissingOrMalformedEntriesLeaveZeros) {
    struct Case {
        char const* what;
        char const* text;
        std::int64_t passes;
        std::int64_t renderTime;
        double raysPerSecond;
    };
    // A value counts as far as its leading number goes, so "7 passes" gives 7, while "-" gives 0
    // and even replaces the earlier 10. The unclosed document yields 0 although its 4 comes before
    // the break.
    Case const cases[] = {
        {"no times section", "<tessra_report><stats><stat name='passes'>3</stat>"
                             "<stat name='rays_per_second'>2e6</stat></stats></tessra_report>", 3, 0, 2e6},
        {"a stat without a name", "<tessra_report><stats><stat>5</stat></stats></tessra_report>", 0, 0, 0},
        {"values that are no numbers", "<tessra_report><stats><stat name='passes'>many</stat>"
                                       "<stat name='rays_per_second'></stat></stats>"
                                       "<times><time name='render'>x1</time></times></tessra_report>", 0, 0, 0},
        {"the later entry wins, a bad one too", "<tessra_report><stats><stat name='passes'>4</stat>"
                                                "<stat name='passes'>7 passes</stat></stats><times>"
                                                "<time name='render'>10</time><time name='render'>-</time>"
                                                "</times></tessra_report>", 7, 0, 0},
        {"another root", "<report><stats><stat name='passes'>4</stat></stats></report>", 0, 0, 0},
        {"no XML", "render time: 5 minutes", 0, 0, 0},
        {"an unclosed document", "<tessra_report><stats><stat name='passes'>4</stat>", 0, 0, 0},
        {"an empty file", "", 0, 0, 0},
    };
    for (Case const& c : cases) {
        // Declared outside the assertion so that the checks below can still see the result.
        BenchmarkStats stats;
        ASSERT_NO_THROW(stats = read(c.text)) << c.what;
        EXPECT_EQ(stats.passes, c.passes) << c.what;
        EXPECT_EQ(stats.renderTime, c.renderTime) << c.what;
        EXPECT_EQ(stats.raysPerSecond, c.raysPerSecond) << c.what;
    }
}

TEST_F(BenchmarkStatsTest, AMissingReportThrows) {
    // Differs from the empty file above, which exists and gives zeros.
    EXPECT_THROW(BenchmarkStats(FilePath(String::fromUtf8(mFolder.file("missing.xml").c_str()))), Exception);
}

} // namespace
} // namespace Tessra
