/*
 * Answers filter, camera and time draws from the pixel's sequence index and passes the other draws
 * to a generator seeded from that same index. The index stays fixed until nextPass or start, and
 * two pixels at the same index draw the same numbers.
 */
#include "renderer/randomSamplers/Deterministic5dSampler.h"

#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/RadicalInverse.h"

namespace Tessra {

void Deterministic5dRandom::start(std::uint32_t const index) noexcept {
    mIndex = index;
    mRng = Xorshift64StarRng(index);
}

void Deterministic5dRandom::getR1(RandomId const id, int const count, float* const out) {
    if (count <= 0) {
        return;
    }
    if (id == RandomId::Time) {
        out[0] = radicalInverse<11>(mIndex);
        return;
    }
    Detail::drawUnits(mRng, count, out);
}

void Deterministic5dRandom::getR2(RandomId const id, int const count, Vector2* const out) {
    if (count <= 0) {
        return;
    }
    if (id == RandomId::Filter) {
        // Index 6 is 11 in base 5 and 6 in base 7, giving 1/5 + 1/25 = 0.24 and 6/7, about 0.857.
        out[0] = Vector2(radicalInverse<5>(mIndex), radicalInverse<7>(mIndex));
        return;
    }
    if (id == RandomId::Camera) {
        out[0] = Vector2(radicalInverse<2>(mIndex), radicalInverse<3>(mIndex));
        return;
    }
    Detail::drawPairs(mRng, count, out);
}

Deterministic5dSampler::Deterministic5dSampler(Abstract::Settings const& settings) : DeterministicRandomSampler(settings) {
    for (std::int64_t i = 0; i < mSamplers.size(); ++i) {
        // A start index from 1 to 65536.
        mSamplers[i].start(std::uint32_t(unitFloat(mSeeder.next()) * 65536.f) + 1);
    }
}

} // namespace Tessra
