/*
 * Checks the text lines of the statistics page against figures set by hand. The fixture places the
 * page in a plain frame, with a statistics double as its source and a clock that moves only when
 * the test says so; refresh() then turns counters and times into text. Current rates need a
 * baseline, which startRender() takes from the figures and the clock at that moment. The last test
 * uses a whole window instead, because the timer's work depends on which sidebar page is selected.
 */
#include "renderer/ui/VfbWindow/StatsTab.h"

#include "base/string/StringUtils.h"
#include "renderer/ui/VfbWindow/MyNotebook.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/FixedStats.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace Tessra {
namespace {

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

constexpr std::int64_t MINUTE_MS = 60 * 1000;
constexpr std::int64_t HOUR_MS = 60 * MINUTE_MS;

// A page in a plain frame over a statistics double and a clock the test moves.
class StatsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        frame = new wxFrame(nullptr, wxID_ANY, "Stats", wxDefaultPosition, wxSize(300, 700));
        page = new StatsTab(frame, &stats, EnviroConfig());
        page->clock = [this] { return now; };
        frame->Show();
        Testing::yieldUntil([this] { return frame->IsShownOnScreen(); });
    }
    void TearDown() override {
        // TearDown also runs when SetUp left early and made no frame. Destroy() only queues a
        // top-level window for deletion, so the loop has to run while the statistics and the clock
        // used by the page still exist.
        if (frame) {
            frame->Destroy();
            Testing::yieldFor(20);
        }
    }

    std::string text(int const line) const { return page->valueText(line).ToStdString(); }

    Testing::FixedStats stats;
    std::int64_t now = 1000;
    wxFrame* frame = nullptr;
    StatsTab* page = nullptr;
};

TEST_F(StatsTabTest, PlaceholdersBeforeAnyEstimateSampleLookupOrNoise) {
    page->refresh();
    EXPECT_EQ(text(StatsTab::REMAINING), "---");
    EXPECT_EQ(text(StatsTab::RAYS_PER_SAMPLE), "---");
    // No lookups: 0 / (0 + 1).
    EXPECT_EQ(text(StatsTab::CACHE_SUCCESS), "0.0");
    EXPECT_EQ(text(StatsTab::NOISE), "N/A");
    // A negative estimate counts as no estimate.
    stats.remaining = -5;
    page->refresh();
    EXPECT_EQ(text(StatsTab::REMAINING), "---");
}

// Noise is held in tenths of a percent, so 57 gives 5.7. Large counts switch to millions somewhere
// between 99,999,999, shown in full, and 123,456,789. Lights are the sum 2 + 3, with the groups in
// brackets.
TEST_F(StatsTabTest, FiguresAndTimesAreFormatted) {
    stats.counters[Statistic::NOISE_ESTIMATE] = 57;
    stats.counters[Statistic::PRIMITIVES_INSTANCED] = 123456789;
    stats.counters[Statistic::PRIMITIVES_UNIQUE] = 99999999;
    stats.counters[Statistic::RAYS] = 1000;
    stats.counters[Statistic::SAMPLES] = 400;
    stats.counters[Statistic::AREA_LIGHTS] = 2;
    stats.counters[Statistic::LIGHT_SHADERS] = 3;
    stats.counters[Statistic::LIGHT_GROUPS] = 1;
    // 100 × (200 − 50) / 201 = 74.626…
    stats.counters[Statistic::RADIANCE_CACHE_LOOKUPS] = 200;
    stats.counters[Statistic::RADIANCE_CACHE_REJECTED] = 50;
    stats.times[RenderPhase::RENDERING] = 2 * HOUR_MS + 5 * MINUTE_MS;
    stats.times[RenderPhase::LIGHT_PRECOMPUTE] = 3000;
    stats.times[RenderPhase::SAVING] = 4000;
    stats.remaining = 61 * 1000;
    page->refresh();
    EXPECT_EQ(text(StatsTab::NOISE), "5.7 %");
    EXPECT_EQ(text(StatsTab::PRIMITIVES_INSTANCED), "123 M");
    EXPECT_EQ(text(StatsTab::PRIMITIVES_UNIQUE), std::string(String::toNative(Str::getFormatted(99999999ull)).cStr()));
    // Makes sure that the digits are grouped; the comparison above would also hold if the
    // formatter returned them plain.
    EXPECT_NE(text(StatsTab::PRIMITIVES_UNIQUE), "99999999");
    EXPECT_EQ(text(StatsTab::RENDERING), "2:05:00");
    // Lights and saving have no line but count in the total: 2:05:00 + 3 s + 4 s.
    EXPECT_EQ(text(StatsTab::TOTAL), "2:05:07");
    EXPECT_EQ(text(StatsTab::REMAINING), "0:01:01");
    EXPECT_EQ(text(StatsTab::RAYS_PER_SAMPLE), "2.5");
    EXPECT_EQ(text(StatsTab::LIGHTS), "5 (1)");
    EXPECT_EQ(text(StatsTab::CACHE_SUCCESS), "74.6");
}

TEST_F(StatsTabTest, RatesStartFromTheRenderStartAndUseSixtyFourBits) {
    // 10^13 rays in 1000 s of tracing: 10^10 rays/s, beyond 32 bits.
    stats.counters[Statistic::RAYS] = 10'000'000'000'000ull;
    stats.times[RenderPhase::RENDERING] = 1000 * 1000;
    // Takes the baseline: 10^13 rays at clock 1000. The actual rates count from here, 4·10^9 rays
    // / 2 s = 2,000 M and 600 samples / 2 s = 300, while the total rate divides all rays by the
    // tracing time.
    page->startRender();
    // Two seconds later: 4·10^9 more rays and 600 more samples.
    now += 2000;
    stats.counters[Statistic::RAYS] += 4'000'000'000ull;
    stats.counters[Statistic::SAMPLES] = 600;
    page->refresh();
    // (10^13 + 4·10^9) rays over 1000 s.
    EXPECT_EQ(text(StatsTab::RAYS_TOTAL), "10,004 M");
    EXPECT_EQ(text(StatsTab::RAYS_ACTUAL), "2,000 M");
    EXPECT_EQ(text(StatsTab::SAMPLES_ACTUAL), "300");
    // A second refresh in the same millisecond keeps the rates.
    stats.counters[Statistic::SAMPLES] = 5000;
    // No time has passed, so there is nothing to divide by, and 5,000 samples leave the line at
    // 300.
    page->refresh();
    EXPECT_EQ(text(StatsTab::SAMPLES_ACTUAL), "300");
}

TEST(StatsTabFrameTest, TheTimerReadsNothingWhileAnotherTabIsSelected) {
    REQUIRE_WINDOWS();
    Testing::VfbSession session(Pixel(64, 48));
    VfbFrame& frame = session.start();
    StatsTab* const page = frame.statsTab;
    frame.rendering = true;
    frame.sidebar->SetSelection(2);
    Testing::yieldFor(50);
    // The new value reaches its line only when the page is refreshed, so the line shows whether a
    // tick did any work.
    page->setRefreshTime(42);
    page->onTick();
    EXPECT_NE(page->valueText(StatsTab::REFRESH_TIME), "42ms");

    frame.sidebar->SetSelection(1);
    Testing::yieldUntil([page] { return page->IsShown(); });
    page->onTick();
    EXPECT_EQ(page->valueText(StatsTab::REFRESH_TIME), "42ms");
    EXPECT_EQ(page->valueText(StatsTab::REMAINING), "---");
    Testing::saveArtifact(Testing::captureWindow(*page), "StatsTab");
    frame.rendering = false;
}

} // namespace
} // namespace Tessra
