/*
 * Checks which concrete sampler ComponentsFactory::getRandomSampler builds for each value of the
 * SystemRandomSampler setting, and how it answers values it cannot use. Each test fills its own
 * settings, calls the factory and inspects the result through isA or, where the factory throws,
 * through messageOf. The table covers 0 to 8; the failure tests take the neighbours 9 and -1, a
 * huge value and a property of the wrong type.
 */
#include "renderer/randomSamplers/Deterministic5dSampler.h"
#include "renderer/randomSamplers/PerPixelRandomSampler.h"
#include "renderer/randomSamplers/ScalableDeterministic5dSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicOptimalSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicPathtracingSampler.h"
#include "renderer/randomSamplers/SharedRandomSampler.h"
#include "renderer/core/ComponentsFactory.h"
#include "tests/renderer/randomSamplers/SamplerFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest owns the environment and sets it up before the first test; registering it in a static
// initializer happens ahead of RUN_ALL_TESTS.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

// A null sampler gives false, and a class derived from T passes too. Instantiations of
// PerPixelRandomSampler with different generators are unrelated types, so the cast tells them
// apart.
template <typename T>
bool isA(Abstract::RandomSampler const* const sampler) {
    return dynamic_cast<T const*>(sampler) != nullptr;
}

TEST(RandomSamplerFactoryTest, EveryValueBuildsItsSampler) {
    struct Case {
        int value;
        std::function<bool(Abstract::RandomSampler const*)> check;
    };
    Case const cases[] = {
        {0, isA<SharedRandomSampler>},
        {1, isA<PerPixelRandomSampler<ShirleyRng>>},
        {2, isA<Deterministic5dSampler>},
        {3, isA<ScalableDeterministic5dSampler>},
        {4, isA<ScalableDeterministicPathtracingSampler>},
        {5, isA<PerPixelRandomSampler<TeaTemplate<6u>>>},
        {6, isA<ScalableDeterministicOptimalSampler>},
        {7, isA<PerPixelRandomSampler<Xorshift128Rng>>},
        {8, isA<PerPixelRandomSampler<Xorshift64StarRng>>},
    };
    for (Case const& c : cases) {
        SamplerParts parts(5, 4);
        parts.setInt(SettingId::SystemRandomSampler, c.value);
        AutoPtr<Abstract::RandomSampler> const sampler = ComponentsFactory::getRandomSampler(parts.settings, parts.scheduler);
        ASSERT_TRUE(sampler) << c.value;
        EXPECT_TRUE(c.check(sampler.get())) << c.value;
        // (4, 3) is the last pixel of the 5 x 4 image.
        EXPECT_NE(sampler->getPixelSampler(4, 3), nullptr) << c.value;
        EXPECT_TRUE(sampler->getSpecialSampler()) << c.value;
    }
}

TEST(RandomSamplerFactoryTest, TheDefaultIsTheScalableFiveDimensionalSobolSampler) {
    SamplerParts parts;
    EXPECT_TRUE(isA<ScalableDeterministic5dSampler>(ComponentsFactory::getRandomSampler(parts.settings, parts.scheduler).get()));
}

TEST(RandomSamplerFactoryTest, ValuesOutsideTheTableStop) {
    for (int const value : {9, -1, 1 << 30}) {
        MapSettings settings;
        // Stored unchecked so that the bad value reaches the factory, which has to stop on it
        // without an image size or a scheduler, as neither is given.
        settings.setUnchecked(SettingId::SystemRandomSampler, Abstract::Settings::Property::makeInt(value));
        EXPECT_EQ(messageOf([&] { ComponentsFactory::getRandomSampler(settings, nullptr); }),
                  "STOP@TessraCore/components/randomSamplers/RandomSamplers(40)")
            << value;
    }
}

TEST(RandomSamplerFactoryTest, AWrongTypeIsRefused) {
    MapSettings settings;
    settings.setUnchecked(SettingId::SystemRandomSampler, Abstract::Settings::Property::makeFloat(3.f));
    EXPECT_EQ(messageOf([&] { ComponentsFactory::getRandomSampler(settings, nullptr); }), "Property value is float, not int");
}

} // namespace
