/*
 * Checks the plain text shown when a benchmark ends, built from an XML report, a measured CPU
 * speed and a processor name. Small helpers assemble report strings, hand them to
 * makeBenchmarkResultMessage and turn the answer into a std::string, so the tests compare whole
 * messages or search for parts. Broken and incomplete reports are covered as well as good ones.
 * Two further tests call processorText and withoutSceneSection directly.
 */
#include "standalone/ui/BenchmarkResultMessage.h"

#include "base/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace Tessra {
namespace {

// Digit grouping follows the user's locale, read once per process: the "C" locale's comma.
[[maybe_unused]] int const gLocale = setenv("LC_ALL", "C", 1);

// The copy into std::string is made before the temporary from toNative ends, so the result never
// points into freed text.
std::string text(String const& s) {
    return String::toNative(s).cStr();
}

// The times section comes in ready made, so an empty string leaves it out altogether. Values are
// inserted as they are, which lets a case pass a negative or fractional number.
std::string report(std::string const& passes, std::string const& rays, std::string const& times) {
    return "<tessra_report><scene><object name=\"knot\"/></scene><stats><stat name=\"passes\">" + passes +
           "</stat><stat name=\"rays_per_second\">" + rays + "</stat></stats>" + times + "</tessra_report>";
}

// "total" stands first and holds 1, so code that took the first time entry would fail wherever the
// render time differs.
std::string renderTime(std::string const& milliseconds) {
    return "<times><time name=\"total\">1</time><time name=\"render\">" + milliseconds + "</time></times>";
}

std::string message(std::string const& reportText, double const speed) {
    return text(makeBenchmarkResultMessage(String(reportText.c_str()), speed, String("Test CPU")));
}

TEST(BenchmarkResultMessageTest, FiveLinesFromTheReport) {
    // 3723000 ms are 3723 s, that is 1 h (3600), 2 min (120) and 3 s. The speed 3.456 rounds to
    // two decimals.
    EXPECT_EQ(message(report("1234", "2.5e+06", renderTime("3723000")), 3.456),
              "Tessra 1.3 Benchmark Finished\n"
              "Knot Scene 1,234 passes\n"
              "Test CPU\n"
              " Real CPU Frequency [GHz]: 3.46\n"
              "Render Time: 1:02:03, Rays/sec: 2,500,000");
    // The machine's own processor line.
    SystemProcessorInformation const processors = getSystemProcessorInformation();
    // Without the third argument the processor line comes from this machine. Searching with a line
    // break on both sides demands a complete line.
    std::string const own = text(makeBenchmarkResultMessage(String(""), 0.0));
    EXPECT_NE(own.find("\n" + text(processorText(getCpuInfo(), processors.packages)) + "\n"), std::string::npos);
}

TEST(BenchmarkResultMessageTest, ProcessorLineCountsPackagesFromTwo) {
    EXPECT_EQ(text(processorText(String("Brand CPU"), 1)), "Brand CPU");
    EXPECT_EQ(text(processorText(String("Brand CPU"), 2)), "Brand CPU (x2)");
    EXPECT_EQ(text(processorText(String("Brand CPU"), 12)), "Brand CPU (x12)");
}

TEST(BenchmarkResultMessageTest, FormatsEachValue) {
    struct Case {
        std::string report;
        double speed;
        char const* expectedPart;
    };
    // 59999 ms must read 59 seconds, so the fraction is cut and not rounded up to a minute. 1.5
    // million rays stay written out, while 123456789.9 is shortened to millions. Zero, negative
    // and NaN speeds share one text. The last two cases spell the names in other letter case.
    Case const cases[] = {
        {report("1", "1", renderTime("1")), 0.0, "[GHz]: Undetected\n"},
        {report("1", "1", renderTime("1")), -1.0, "[GHz]: Undetected\n"},
        {report("1", "1", renderTime("1")), std::nan(""), "[GHz]: Undetected\n"},
        {report("1", "1", renderTime("1")), 2.5, "[GHz]: 2.50\n"},
        {report("1", "1", renderTime("59999")), 1.0, "Render Time: 0:00:59,"},
        {report("1", "1.5e6", renderTime("1")), 1.0, "Rays/sec: 1,500,000"},
        {report("1", "123456789.9", renderTime("1")), 1.0, "Rays/sec: 123 M"},
        {report("1", "-5", renderTime("1")), 1.0, "Rays/sec: 0"},
        {"<tessra_report><stats><stat name=\"PASSES\">77</stat><stat name=\"Rays_Per_Second\">42</stat></stats>"
         "<times><time name=\"Render\">2000</time></times></tessra_report>",
         1.0, "Knot Scene 77 passes"},
        {"<tessra_report><stats><stat name=\"PASSES\">77</stat><stat name=\"Rays_Per_Second\">42</stat></stats>"
         "<times><time name=\"Render\">2000</time></times></tessra_report>",
         1.0, "Render Time: 0:00:02, Rays/sec: 42"},
    };
    for (Case const& c : cases) {
        std::string const shown = message(c.report, c.speed);
        EXPECT_NE(shown.find(c.expectedPart), std::string::npos) << shown;
    }
}

TEST(BenchmarkResultMessageTest, MissingValuesReadAsZero) {
    std::string const zeros = "Tessra 1.3 Benchmark Finished\n"
                              "Knot Scene 0 passes\n"
                              "Test CPU\n"
                              " Real CPU Frequency [GHz]: Undetected\n"
                              "Render Time: 0:00:00, Rays/sec: 0";
    // An empty section, a tag broken off midway and no text at all must give the same complete
    // message.
    EXPECT_EQ(message("<tessra_report><stats/></tessra_report>", 0.0), zeros);
    EXPECT_EQ(message("<tessra_report><stats", 0.0), zeros);
    EXPECT_EQ(message("", 0.0), zeros);
    std::string const withoutTimes = message(report("3", "4", ""), 0.0);
    EXPECT_NE(withoutTimes.find("Knot Scene 3 passes"), std::string::npos) << withoutTimes;
    EXPECT_NE(withoutTimes.find("Render Time: 0:00:00, Rays/sec: 4"), std::string::npos) << withoutTimes;
}

TEST(BenchmarkResultMessageTest, SceneSectionIsCutOnlyWhenItIsWhole) {
    // "<scene>" at 100 and "</scene>" ending at 499: the 400 units from 100 through 499 go.
    std::string const head(100, 'h');
    // 7 and 8 are the lengths of the two tags, which leaves 385 units inside: 100 + 7 + 385 + 8 =
    // 500.
    std::string const inner(400 - 7 - 8, 'i');
    std::string const tail = "<stats/>";
    std::string const whole = head + "<scene>" + inner + "</scene>" + tail;
    ASSERT_EQ(whole.find("</scene>") + 8, 500u);
    EXPECT_EQ(text(withoutSceneSection(String(whole.c_str()))), head + tail);

    // No section, an opening tag without its end, and a closing tag ahead of the opening one: each
    // text must come back unchanged.
    for (std::string const& kept :
         {head + tail, head + "<scene>" + inner, head + "</scene>" + inner + "<scene>" + tail}) {
        EXPECT_EQ(text(withoutSceneSection(String(kept.c_str()))), kept);
    }
}

} // namespace
} // namespace Tessra
