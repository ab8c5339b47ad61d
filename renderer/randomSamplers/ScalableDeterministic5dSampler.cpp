/*
 * Takes time, filter and camera draws from five Sobol dimensions and the other draws from a
 * pseudo-random generator. All pixels start at the same sequence index and differ by a random
 * shift, which is XORed into the Sobol bits. Repeated draws of those three ids return the same
 * value until nextPass.
 */
#include "renderer/randomSamplers/ScalableDeterministic5dSampler.h"

#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/SobolMatrices.h"

namespace Tessra {

void ScalableDeterministic5dRandom::start(std::uint32_t const shift, std::uint32_t const index) noexcept {
    mShift = shift;
    mIndex = index;
    mRng = Xorshift64StarRng(shift + index);
}

void ScalableDeterministic5dRandom::getR1(RandomId const id, int const count, float* const out) {
    if (count <= 0) {
        return;
    }
    if (id == RandomId::Time) {
        // The XOR acts on the 32-bit integer before the conversion to float, so the result stays
        // in the unit range without a wrap.
        out[0] = unitFloat(sobolSample(0, mIndex) ^ mShift);
        return;
    }
    Detail::drawUnits(mRng, count, out);
}

void ScalableDeterministic5dRandom::getR2(RandomId const id, int const count, Vector2* const out) {
    if (count <= 0) {
        return;
    }
    if (id == RandomId::Filter || id == RandomId::Camera) {
        // Time uses dimension 0, so the filter takes 1 and 2 and the camera 3 and 4.
        unsigned const first = id == RandomId::Filter ? 1 : 3;
        out[0] = Vector2(unitFloat(sobolSample(first, mIndex) ^ mShift),
                         unitFloat(sobolSample(first + 1, mIndex) ^ mShift));
        return;
    }
    Detail::drawPairs(mRng, count, out);
}

void ScalableDeterministic5dRandom::nextPass() {
    ++mIndex;
    // The same sum as in start: shift 100 and index 16384 seed with 16484, and the next pass with
    // 16485.
    mRng = Xorshift64StarRng(mIndex + mShift);
}

ScalableDeterministic5dSampler::ScalableDeterministic5dSampler(Abstract::Settings const& settings)
    : DeterministicRandomSampler(settings) {
    // One start index from 16384 to 49151 for the whole image.
    std::uint32_t const startIndex = (mSeeder.next() & 0x7FFFu) + 0x4000u;
    // The start index has already taken the seeder's first draw, so element 0 gets the second as
    // its shift.
    for (std::int64_t i = 0; i < mSamplers.size(); ++i) {
        mSamplers[i].start(mSeeder.next(), startIndex);
    }
}

} // namespace Tessra
