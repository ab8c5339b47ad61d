/*
 * Checks which estimator makeAdaptivity() builds from the settings and what it hands over to it.
 * Filter types 0 and 1 give a UniformError, type 2 a NonLocalMeans. A test stores interval, region
 * or blur in the session's settings first, then make() adds the filter type and the adaptivity
 * switch and builds the estimator. The session is declared before the estimators and so outlives
 * them, which matters because they are given a pointer to its scheduler.
 */
#include "renderer/denoising/AdaptivityChoice.h"

#include "base/thread/Scheduler.h"
#include "renderer/denoising/NonLocalMeans.h"
#include "renderer/denoising/UniformError.h"
#include "renderer/frame/RunState.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/MapSettings.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
// Registered after the library. GoogleTest sets environments up in the order of registration and
// tears them down in reverse, so the library is up for as long as the registry is.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Property = Abstract::Settings::Property;

// The parts an estimator takes, over map settings of a 640 x 480 image.
struct AdaptivitySession {
    AdaptivitySession() {
        settings.setValue<SettingId::ImageWidth>(640);
        settings.setValue<SettingId::ImageHeight>(480);
    }

    AutoPtr<Abstract::Adaptivity> make(int const filterType, bool const enabled) {
        // Writes the plain number, so tests can name filter types as 0, 1 and 2. A second call on
        // the same session replaces these two settings and keeps all others.
        settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(filterType));
        settings.setValue<SettingId::AdaptivityEnable>(enabled);
        return makeAdaptivity(settings, &scheduler, runState, nullptr);
    }

    MapSettings settings;
    Scheduler scheduler{"AdaptivityTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;
};

TEST(AdaptivityChoiceTest, BuildsTheUniformErrorWithItsFlags) {
    struct Case {
        int filterType;
        bool enabled;
        bool denoising;
    };
    // The two flags are independent: denoising follows from a filter type other than 0, adaptivity
    // from its own switch.
    for (Case const c : {Case{0, true, false}, Case{1, true, true}, Case{1, false, true}}) {
        AdaptivitySession session;
        session.settings.setValue<SettingId::AdaptivityInterval>(7);
        AutoPtr<Abstract::Adaptivity> const adaptivity = session.make(c.filterType, c.enabled);
        ASSERT_NE(dynamic_cast<UniformError const*>(adaptivity.get()), nullptr) << c.filterType;
        EXPECT_EQ(adaptivity->name, String("uniform error"));
        EXPECT_EQ(adaptivity->interval, 7u);
        EXPECT_EQ(adaptivity->adaptivityEnabled, c.enabled);
        EXPECT_EQ(adaptivity->denoisingEnabled, c.denoising);
        EXPECT_EQ(adaptivity->input.features.value(), 0u);
    }
}

TEST(AdaptivityChoiceTest, TheImportanceCoversTheRegionWithOnes) {
    AdaptivitySession session;
    AutoPtr<Abstract::Adaptivity> const full = session.make(1, true);
    ASSERT_EQ(full->importance.size(), Pixel(640, 480));
    ASSERT_EQ(full->importance.pixelCount(), 307200);
    for (std::int64_t p = 0; p < full->importance.pixelCount(); ++p) {
        ASSERT_EQ(full->importance[p], 1.f) << p;
    }
    EXPECT_EQ(full->input.region, Bucket(Pixel(0, 0), Pixel(640, 480)));

    // A render region: its own size, and its start in the snapshot.
    session.settings.setValue<SettingId::ImageRegionStartX>(100);
    session.settings.setValue<SettingId::ImageRegionStartY>(50);
    session.settings.setValue<SettingId::ImageRegionEndX>(300);
    session.settings.setValue<SettingId::ImageRegionEndY>(60);
    // The map is 300 - 100 = 200 wide and 60 - 50 = 10 high, as the region's end is exclusive. Its
    // own pixels count from 0, while input.region keeps the position in the image.
    AutoPtr<Abstract::Adaptivity> const region = session.make(0, true);
    EXPECT_EQ(region->importance.size(), Pixel(200, 10));
    EXPECT_EQ(region->input.region, Bucket(Pixel(100, 50), Pixel(300, 60)));
}

TEST(AdaptivityChoiceTest, TheFullDenoiserReadsEveryGuide) {
    AdaptivitySession session;
    session.settings.setValue<SettingId::ImageRegionStartX>(10);
    session.settings.setValue<SettingId::ImageRegionEndX>(42);
    session.settings.setValue<SettingId::AdaptivityInterval>(3);
    session.settings.setValue<SettingId::DenoiseTextureBlur>(2.5f);
    AutoPtr<Abstract::Adaptivity> const adaptivity = session.make(2, false);
    // The cast both proves the type and gives access to textureBlur.
    auto const* const full = dynamic_cast<NonLocalMeans const*>(adaptivity.get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->name, String("full"));
    EXPECT_EQ(full->input.features.value(), 0xffffu);
    EXPECT_EQ(full->interval, 3u);
    EXPECT_EQ(full->textureBlur, 2.5f);
    EXPECT_FALSE(full->adaptivityEnabled);
    EXPECT_TRUE(full->denoisingEnabled);
    // Only the columns were limited, to 42 - 10 = 32, so the height stays at 480. The map is
    // filled with ones even though adaptivity is off here.
    ASSERT_EQ(full->importance.size(), Pixel(32, 480));
    for (std::int64_t p = 0; p < full->importance.pixelCount(); ++p) {
        ASSERT_EQ(full->importance[p], 1.f) << p;
    }
}

} // namespace
