/*
 * Checks how a render stamp format with percent codes becomes text. The fixture's expand feeds a
 * format, settable statistics and session texts to expandRenderStamp, and tests fill in the
 * counters or texts they need before calling it. Later tests cover the escaping function alone and
 * the same expansion reached through Stats and FrameBuffer. Values that depend on the machine or
 * the clock are checked by length or against the system functions.
 */
#include "renderer/stats/RenderStamp.h"

#include "base/string/StringUtils.h"
#include "base/system/SystemInfo.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"
#include "tests/support/FixedStats.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

// Registered while globals are initialised, so it is set up before the first test runs. The test
// framework takes ownership and deletes it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

std::string native(String const& text) {
    // The native text is a temporary; its characters are copied into the std::string before it
    // goes away.
    return String::toNative(text).cStr();
}

class RenderStampTest : public ::testing::Test {
protected:
    std::string expand(char const* const format, bool const escape = false) const {
        return native(expandRenderStamp(stats, info, String(format), escape));
    }

    Testing::FixedStats stats;
    ICore::AdditionalInfo info;
};

TEST_F(RenderStampTest, BadOrIncompleteCodesReplaceTheWholeStamp) {
    // Covers a lone percent at the end, unknown letters, and the two-letter codes cut short. There
    // is no code for a literal percent, and one bad code discards valid text and codes before it,
    // as in "ok %r" and "%pp%".
    for (char const* const format : {"abc%", "%%", "%pq", "%p", "%s", "%sa", "%x", "%e", "ok %r", "%pp%"}) {
        EXPECT_EQ(expand(format), RENDER_STAMP_FORMAT_ERROR) << format;
    }
}

TEST_F(RenderStampTest, EmptyResultsBecomeOneBlank) {
    EXPECT_EQ(expand(""), " ");
    // No frame text is set here, so the code is valid but expands to nothing.
    EXPECT_EQ(expand("%n"), " ");
    EXPECT_EQ(expand("plain text"), "plain text");
}

TEST_F(RenderStampTest, RenderTimeUsesColonsOrDashesWhenEscaped) {
    // In milliseconds: 3600 s + 120 s + 3 s, thus 1 hour, 2 minutes and 3 seconds.
    stats.totalTime = 3'723'000;
    EXPECT_EQ(expand("%pt"), "1:02:03");
    EXPECT_EQ(expand("%pt", true), "1-02-03");
    EXPECT_EQ(expand("[%pt]"), "[1:02:03]");
}

TEST_F(RenderStampTest, CountersAndRates) {
    EXPECT_EQ(expand("%pe"), "N/A");
    EXPECT_EQ(expand("%ps"), "-");
    // The noise counter is in tenths, so 1234 is written as 123.4.
    stats.counters[Statistic::NOISE_ESTIMATE] = 1234;
    stats.counters[Statistic::PASSES] = 17;
    stats.counters[Statistic::RAYS] = 3456;
    stats.counters[Statistic::SAMPLES] = 1000;
    EXPECT_EQ(expand("%pe"), "123.4");
    // The date and time of %d take 19 characters and change with the clock, so they are cut off
    // before comparing.
    EXPECT_EQ(expand("%d:pass%pp").substr(19), ":pass17");
    // Rays per sample with two significant digits: 3456 / 1000 = 3.456 gives 3.5, and 123400 /
    // 1000 = 123.4 below gives 1.2e+02.
    EXPECT_EQ(expand("%ps"), "3.5");
    stats.counters[Statistic::RAYS] = 123'400;
    EXPECT_EQ(expand("%ps"), "1.2e+02");
}

TEST_F(RenderStampTest, RaysPerSecondCountsTheLightingAndRenderPhases) {
    stats.counters[Statistic::RAYS] = 5'000'000;
    stats.times[RenderPhase::LIGHT_PRECOMPUTE] = 500;
    stats.times[RenderPhase::RENDERING] = 500;
    // Must not count: 5,000,000 rays over 500 + 500 ms are 5,000,000 per second, while including
    // parsing would give about 49,500.
    stats.times[RenderPhase::PARSING] = 100'000;
    EXPECT_EQ(expand("%pr"), native(Str::getFormatted(5'000'000ull)));

    // Beyond 32 bits the rate is still right (to the precision of a float).
    stats.counters[Statistic::RAYS] = 4'000'000'000ull;
    // With no time recorded the rate divides by 1 ms, so the expected value is 4e9 * 1000. It is
    // computed in float, as exact integer arithmetic could differ in the last digits.
    stats.times.clear();
    auto const expected = static_cast<unsigned long long>(4e9f * 1000.f);
    EXPECT_GT(expected, 3'999'000'000'000ull);
    EXPECT_EQ(expand("%pr"), native(Str::getFormatted(expected)));
}

TEST_F(RenderStampTest, SceneCountsAreGrouped) {
    stats.counters[Statistic::PRIMITIVES_INSTANCED] = 1'234'567;
    // Larger than 32 bits can hold, so a narrowed counter would show here.
    stats.counters[Statistic::PRIMITIVES_UNIQUE] = 123'456'789'012ull;
    stats.counters[Statistic::AREA_LIGHTS] = 3;
    stats.counters[Statistic::INSTANCES] = 4;
    stats.counters[Statistic::PORTALS] = 5;
    EXPECT_EQ(expand("%si"), native(Str::getFormatted(1'234'567ull)));
    EXPECT_EQ(expand("%su"), native(Str::getFormatted(123'456'789'012ull)));
    EXPECT_EQ(expand("%sl %so %sp"), "3 4 5");
}

TEST_F(RenderStampTest, SessionTextsAreEscapedOnlyWhenAsked) {
    info.frame = "frame 1";
    info.camera = "cam(a)";
    info.sceneFile = FilePath(String("scenes/box@2.scn"));
    info.outputFile = FilePath(String("out/a b.png"));
    EXPECT_EQ(expand("%n|%v|%f|%o"), "frame 1|cam(a)|scenes/box@2.scn|out/a b.png");
    // Only the inserted texts are escaped; the bars of the format stay, although escaping would
    // replace them.
    EXPECT_EQ(expand("%n|%v|%f|%o", true), "frame_1|cam_a_|scenes_box_2.scn|out_a_b.png");
}

TEST_F(RenderStampTest, MachineCodes) {
    // The brand text, with " x" and the package count on machines of several packages.
    std::string const processor = expand("%c");
    int const packages = getSystemProcessorInformation().packages;
    std::string const suffix = packages >= 2 ? " x" + std::to_string(packages) : "";
    EXPECT_EQ(processor, native(getCpuInfo()) + suffix);
    // An empty computer name falls under the rule that an empty result becomes one blank.
    EXPECT_EQ(expand("%i"), native(getComputerName()).empty() ? " " : native(getComputerName()));
    std::string const date = expand("%b");
    EXPECT_EQ(date.size(), 11u);
    EXPECT_EQ(expand("%h", true).size(), 8u);
    // Unlike %pt, the time of day keeps its colons when escaped. Length and colon position hold
    // even if the clock ticks between the calls.
    EXPECT_EQ(expand("%h", true)[2], ':');
}

TEST(EscapeStringTest, KeepsLettersDigitsAndFivePunctuationMarks) {
    // Each other character becomes one underscore, so the length stays: ") @ " after the R turns
    // into four.
    EXPECT_EQ(native(escapeString(String("Intel(R) @ 3.2GHz -_,.;:/"), true)), "Intel_R____3.2GHz_-_,.;__");
    EXPECT_EQ(native(escapeString(String("a b"), false)), "a b");
}

TEST(StatsRenderStampTest, UsesTheSessionTexts) {
    Stats stats;
    ICore::AdditionalInfo info;
    info.frame = "frame 7";
    stats.setAdditionalInfo(info);
    EXPECT_EQ(native(stats.getRenderStamp(String("%n"), true)), "frame_7");
    EXPECT_EQ(native(stats.getRenderStamp(String("%pp passes"), false)), "0 passes");
}

TEST(FrameBufferRenderStampTest, HoldsTheExpandedText) {
    Stats stats;
    FrameBuffer frameBuffer(&stats, false);
    frameBuffer.updateRenderStamp(String("pass %pp"), true);
    EXPECT_EQ(native(frameBuffer.renderStamp().text()), "pass 0");
    // A bad code replaces the earlier text with the error text; the old stamp is not kept.
    frameBuffer.updateRenderStamp(String("%q"), true);
    EXPECT_EQ(native(frameBuffer.renderStamp().text()), RENDER_STAMP_FORMAT_ERROR);
}

} // namespace
} // namespace Tessra
