/*
 * Pins down the generators bit by bit and then checks SimplePixelSampler with each of them. The
 * first tests repeat a generator's arithmetic by hand or compare with fixed states, so a change to
 * a shift, constant or seeding step fails here. The typed tests state what holds for all four
 * generators: ids are ignored, values stay in [0, 1), and a pass depends on nothing but its seed.
 */
#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/SimplePixelSampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace Tessra;

namespace {

TEST(RandomGeneratorsTest, Xorshift128InitMixesTheSeedAndSkipsTwentyOutputs) {
    Xorshift128Rng rng;
    rng.init(1234);
    EXPECT_EQ(rng.x, 0xDCE9B200u);
    EXPECT_EQ(rng.y, 0xFB10667Bu);
    EXPECT_EQ(rng.z, 0xDBE73D57u);
    EXPECT_EQ(rng.w, 0x2B844E39u);

    // The next output follows the xorshift128 step.
    std::uint32_t const t = rng.x ^ (rng.x << 11);
    // Has to be computed before next() is called, since that call moves the state on.
    std::uint32_t const expected = rng.w ^ (rng.w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(rng.next(), expected);
}

TEST(RandomGeneratorsTest, UnitFloatsKeepTheTop23BitsAndNeverReachOne) {
    EXPECT_EQ(unitFloat(0u), 0.f);
    // The 23 kept bits are all ones, which gives (2^23 - 1) / 2^23, the largest value possible.
    // The smallest input above zero in the result is 0x200, giving 2^-23.
    EXPECT_EQ(unitFloat(0xFFFFFFFFu), 1.f - std::ldexp(1.f, -23));
    EXPECT_EQ(unitFloat(0x80000000u), 0.5f);
    EXPECT_EQ(unitFloat(0x000001FFu), 0.f) << "the low nine bits are dropped";
    EXPECT_EQ(unitFloatTop(~std::uint64_t(0)), 1.f - std::ldexp(1.f, -23));
    EXPECT_EQ(unitFloatTop(std::uint64_t(1) << 63), 0.5f);
}

TEST(RandomGeneratorsTest, Xorshift64StarPairsSplitOneProduct) {
    Xorshift64StarRng a(77);
    // A copy of the state, so that the single number and the pair come from the same step.
    Xorshift64StarRng b = a;
    std::uint64_t const product = a.next();
    Vector2 const pair = Detail::drawPair(b);
    EXPECT_EQ(pair.x, unitFloatTop(product));
    // The second value uses the low 32 bits of the product, and the first its topmost bits, so the
    // two share no bits.
    EXPECT_EQ(pair.y, unitFloat(std::uint32_t(product)));
    EXPECT_EQ(a.s, b.s) << "a pair takes one step";
    EXPECT_NE(Xorshift64StarRng(77).s, Xorshift64StarRng(78).s);
    EXPECT_NE(Xorshift64StarRng(0).s, 0u) << "seed 0 does not give the stuck all-zero state";

    // A generator started from a raw state draws floats from the low word of the product.
    Xorshift64StarRng raw = Xorshift64StarRng::withState(0xB86297F1B06301DAull);
    std::uint64_t s = 0xB86297F1B06301DAull;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    std::uint32_t const low = std::uint32_t(s * 0x2545F4914F6CDD1Dull);
    // The 23 bits become the mantissa of a float in [1, 2), and subtracting 1 moves it to [0, 1).
    // A low word of 0x80000000 gives 0x3FC00000 = 1.5, hence 0.5.
    EXPECT_EQ(raw.nextUnit(), std::bit_cast<float>((low >> 9) | 0x3F800000u) - 1.f);
    EXPECT_EQ(raw.s, s);
}

TEST(RandomGeneratorsTest, TeaRunsSixRoundsWithTheRayTracingKey) {
    TeaTemplate<6u> rng;
    Detail::seedGenerator(rng, 5);
    // Copies the two words before next() replaces them. In the rounds below v1 already uses the
    // new v0, so the two lines cannot be swapped.
    std::uint32_t v0 = rng.t0;
    std::uint32_t v1 = rng.t1;
    std::uint32_t sum = 0;
    for (int i = 0; i < 6; ++i) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    // The call returns the first word and leaves the second in t1, where it enters the following
    // call.
    EXPECT_EQ(rng.next(), v0);
    EXPECT_EQ(rng.t1, v1);
}

TEST(RandomGeneratorsTest, ShirleySeedingThatGivesStateZeroDrawsZerosUntilTheNextPass) {
    SimplePixelSampler<ShirleyRng> sampler(0xC81D3A74u);
    float values[3];
    sampler.getR1(RandomId::Other, 3, values);
    EXPECT_EQ(values[0], 0.f);
    EXPECT_EQ(values[2], 0.f);
    Vector2 pair;
    sampler.getR2(RandomId::Camera, 1, &pair);
    EXPECT_EQ(pair.x, 0.f);
    // Seeds again with the pass seed plus one, 0xC81D3A75, which leads out of the zero state.
    sampler.nextPass();
    sampler.getR1(RandomId::Other, 1, values);
    EXPECT_GT(values[0], 0.f);
}

// The same checks for the sampler of every generator.
template <typename Rng>
class SimplePixelSamplerTest : public ::testing::Test {};

using Generators = ::testing::Types<Xorshift128Rng, Xorshift64StarRng, ShirleyRng, TeaTemplate<6u>>;
// Runs every TYPED_TEST below once per listed generator, so a new generator only has to be added
// to the list.
TYPED_TEST_SUITE(SimplePixelSamplerTest, Generators);

// Takes four single values and then two pairs. Comparing two results therefore compares both kinds
// of draw in the same order.
std::vector<float> draws(Abstract::PixelSampler& sampler, RandomId const id) {
    float r1[4];
    Vector2 r2[2];
    sampler.getR1(id, 4, r1);
    sampler.getR2(id, 2, r2);
    return {r1[0], r1[1], r1[2], r1[3], r2[0].x, r2[0].y, r2[1].x, r2[1].y};
}

TYPED_TEST(SimplePixelSamplerTest, DrawsIgnoreTheIdAndStayInTheUnitInterval) {
    SimplePixelSampler<TypeParam> a(99);
    SimplePixelSampler<TypeParam> b(99);
    std::vector<float> const first = draws(a, RandomId::Filter);
    EXPECT_EQ(first, draws(b, RandomId::LightBounce));
    for (float const value : first) {
        EXPECT_GE(value, 0.f);
        EXPECT_LT(value, 1.f);
    }
    EXPECT_NE(first[0], first[1]);
}

TYPED_TEST(SimplePixelSamplerTest, ANewPassDependsOnlyOnThePassSeed) {
    SimplePixelSampler<TypeParam> drawn(500);
    draws(drawn, RandomId::Other);
    drawn.nextPass();
    SimplePixelSampler<TypeParam> fresh(500);
    fresh.nextPass();
    SimplePixelSampler<TypeParam> seededAfter(501);
    // All three samplers now stand at seed 501: two came from 500 by nextPass, one of them after
    // eight draws, and the third was built with 501.
    EXPECT_EQ(drawn.passSeed(), 501u);
    std::vector<float> const afterDraws = draws(drawn, RandomId::Other);
    EXPECT_EQ(afterDraws, draws(fresh, RandomId::Other)) << "earlier draws leave no trace";
    EXPECT_EQ(afterDraws, draws(seededAfter, RandomId::Other)) << "sample n of a pixel draws from its seed + n";
}

TYPED_TEST(SimplePixelSamplerTest, ACountOfZeroWritesNothingAndDrawsNothing) {
    SimplePixelSampler<TypeParam> a(7);
    SimplePixelSampler<TypeParam> b(7);
    float value = -1.f;
    Vector2 pair(-1.f, -1.f);
    a.getR1(RandomId::Other, 0, &value);
    a.getR2(RandomId::Other, -3, &pair);
    EXPECT_EQ(value, -1.f);
    EXPECT_EQ(pair.x, -1.f);
    // b was never asked before, so equal draws show that the empty requests did not advance a's
    // generator.
    EXPECT_EQ(draws(a, RandomId::Other), draws(b, RandomId::Other));
}

} // namespace
