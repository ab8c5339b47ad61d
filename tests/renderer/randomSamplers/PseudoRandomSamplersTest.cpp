/*
 * Checks how the pseudo-random samplers hand out seeds and which sampler object a pixel or thread
 * gets. Expected seeds come from an Xorshift128Rng run beside the sampler with the same start
 * value, and sequences are compared through drawSequence. The last two tests cover the shared
 * sampler, first without a scheduler and then with worker threads that must keep to their own
 * copies.
 */
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/randomSamplers/PerPixelRandomSampler.h"
#include "renderer/randomSamplers/SharedRandomSampler.h"
#include "renderer/core/ComponentsFactory.h"
#include "tests/renderer/randomSamplers/SamplerFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest sets environments up in the order of registration and tears them down in reverse, so
// the library is started before the registry is set up and stopped after it. Keep these two lines
// in this order.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using XorshiftSampler = PerPixelRandomSampler<Xorshift128Rng>;

TEST(PseudoRandomSamplersTest, PixelsAreSeededColumnByColumnThenTheSpecialSampler) {
    SamplerParts parts(3, 2);
    XorshiftSampler sampler(parts.settings);
    Xorshift128Rng seeder;
    seeder.init(1234);
    // The loops must nest as in the sampler, x outside and y inside, because every step takes the
    // next seeder output: pixel (1, 0) gets the third one.
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            auto* const pixel = dynamic_cast<SimplePixelSampler<Xorshift128Rng>*>(sampler.getPixelSampler(x, y));
            ASSERT_NE(pixel, nullptr);
            EXPECT_EQ(pixel->passSeed(), seeder.next()) << x << ", " << y;
        }
    }
    AutoPtr<Abstract::PixelSampler> const special = sampler.getSpecialSampler();
    // The six pixels used up six outputs; the special sampler takes the seventh and adds 1.
    SimplePixelSampler<Xorshift128Rng> expected(seeder.next() + 1);
    EXPECT_EQ(drawSequence(*special), drawSequence(expected));
    EXPECT_NE(sampler.getPixelSampler(0, 1), sampler.getPixelSampler(1, 0));
}

TEST(PseudoRandomSamplersTest, EmptyImagesBuildNoPixelsAndDrawNoPixelSeeds) {
    SamplerParts empty(0, 0);
    XorshiftSampler sampler(empty.settings);
    SamplerParts single(1, 1);
    XorshiftSampler one(single.settings);
    // The special sampler takes the first seed when no pixel took one.
    Xorshift128Rng seeder;
    seeder.init(1234);
    // The same output serves two expectations: as it stands for the only pixel of the 1 x 1 image,
    // and plus 1 for the special sampler of the empty one.
    std::uint32_t const firstSeed = seeder.next();
    SimplePixelSampler<Xorshift128Rng> first(firstSeed + 1);
    EXPECT_EQ(drawSequence(*sampler.getSpecialSampler()), drawSequence(first));
    EXPECT_EQ(dynamic_cast<SimplePixelSampler<Xorshift128Rng>*>(one.getPixelSampler(0, 0))->passSeed(), firstSeed);
}

TEST(PseudoRandomSamplersTest, ANonZeroSeedReproducesAndZeroDiffersBetweenFrames) {
    for (int type = 0; type <= 8; ++type) {
        // Builds everything anew on each call, so two calls share nothing but the seed. The result
        // joins the draws of one pixel and of the special sampler, and so covers both seeding
        // paths.
        auto frame = [type](int const seed) {
            SamplerParts parts(4, 3, seed);
            parts.setInt(SettingId::SystemRandomSampler, type);
            AutoPtr<Abstract::RandomSampler> const sampler = ComponentsFactory::getRandomSampler(parts.settings, parts.scheduler);
            std::vector<float> values = drawSequence(*sampler->getPixelSampler(2, 1));
            std::vector<float> const special = drawSequence(*sampler->getSpecialSampler());
            values.insert(values.end(), special.begin(), special.end());
            return values;
        };
        EXPECT_EQ(frame(1234), frame(1234)) << "sampler " << type;
        EXPECT_NE(frame(1234), frame(1235)) << "sampler " << type;
        // Seed 0 asks for a random seed per frame, which is why even two equal calls must differ.
        EXPECT_NE(frame(0), frame(0)) << "sampler " << type;
    }
}

TEST(PseudoRandomSamplersTest, TheSeedIsTheSettingOrThirtyOneRandomBits) {
    SamplerParts fixed(1, 1, 77);
    EXPECT_EQ(fixed.settings.getRandomSeed(), 77u);
    SamplerParts random(1, 1, 0);
    std::set<std::uint32_t> seeds;
    for (int i = 0; i < 8; ++i) {
        std::uint32_t const seed = random.settings.getRandomSeed();
        // The top bit must stay clear, so the seed also fits a non-negative 32-bit int.
        EXPECT_EQ(seed & 0x80000000u, 0u);
        seeds.insert(seed);
    }
    // Eight draws are taken so that a chance repetition among them does not fail the test.
    EXPECT_GT(seeds.size(), 1u);
}

TEST(PseudoRandomSamplersTest, TheSharedSamplerServesEveryPixelOfAThreadWithOneSampler) {
    SamplerParts parts(3, 3);
    SharedRandomSampler sampler(parts.settings, parts.scheduler);
    EXPECT_EQ(sampler.workerCount(), 0);
    EXPECT_EQ(sampler.getPixelSampler(0, 0), sampler.getPixelSampler(2, 1));
    Xorshift128Rng seeder;
    seeder.init(1234);
    // The shared sampler takes the first output. The special one takes the second plus 1, however
    // many pixels the image has.
    EXPECT_EQ(sampler.sharedSampler().passSeed(), seeder.next());
    SimplePixelSampler<Xorshift64StarRng> special(seeder.next() + 1);
    EXPECT_EQ(drawSequence(*sampler.getSpecialSampler()), drawSequence(special));
}

TEST(PseudoRandomSamplersTest, EachWorkerDrawsFromItsOwnCopyOfTheSharedSampler) {
    Scheduler scheduler("SharedSamplerTest", Scheduler::WORKER_PRIORITY_NORMAL);
    SamplerParts parts(8, 8, 1234, &scheduler);
    SharedRandomSampler sampler(parts.settings, parts.scheduler);
    int const workers = scheduler.maxParallelWorkerThreadsCount();
    ASSERT_EQ(sampler.workerCount(), workers);

    // A set drops duplicates, so it reaches workers + 1 entries only if no two copies share a
    // seed.
    std::set<std::uint32_t> seeds{sampler.sharedSampler().passSeed()};
    for (int i = 0; i < workers; ++i) {
        seeds.insert(sampler.workerSampler(i).passSeed());
    }
    EXPECT_EQ(int(seeds.size()), workers + 1) << "every copy has a seed of its own";

    // Atomic because several workers may count at the same time.
    std::atomic<int> mismatches{0};
    parallelFor(0, 4096, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const i) {
        // The index runs over the 8 x 8 image again and again: i = 75 gives x = 3 and y = 9 % 8 =
        // 1.
        Abstract::PixelSampler* const pixel = sampler.getPixelSampler(i % 8, i / 8 % 8);
        int const worker = Scheduler::getWorkerThreadIndex().value();
        if (pixel != &sampler.workerSampler(worker)) {
            ++mismatches;
        }
        float values[16];
        // Drawing and advancing change the sampler without a lock, which works only because no
        // other thread uses this worker's copy.
        pixel->getR1(RandomId::Other, 16, values);
        pixel->nextPass();
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(sampler.getPixelSampler(0, 0), &sampler.sharedSampler()) << "threads that are no workers";
}

} // namespace
