/*
 * Draws each pixel's samples from the same run of Sobol points, told apart by per-pixel XOR
 * shifts. The constructor starts a pixel and then fills its shifts; nextPass moves to the next
 * point and frees all ids for a new sequence draw.
 */
#include "renderer/randomSamplers/ScalableDeterministicPathtracingSampler.h"

#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/SobolMatrices.h"

#include <algorithm>

namespace Tessra {

void ScalableDeterministicPathtracingRandom::start(std::uint32_t const seed) noexcept {
    mRng = Xorshift64StarRng(seed);
    mIndex = START_INDEX;
    std::fill(std::begin(mUsed), std::end(mUsed), false);
}

// The bound also protects the shift table: a pair at the last id would read one shift past its
// end, so it is refused and drawn from mRng.
bool ScalableDeterministicPathtracingRandom::takeSequence(RandomId const id, int const dimensions) noexcept {
    int const dimension = int(id);
    if (dimension < 0 || dimension + dimensions > RANDOM_ID_COUNT || mUsed[dimension]) {
        return false;
    }
    mUsed[dimension] = true;
    return true;
}

// An empty request returns before takeSequence, so it does not use up the id's sequence value.
void ScalableDeterministicPathtracingRandom::getR1(RandomId const id, int const count, float* const out) {
    if (count <= 0) {
        return;
    }
    int written = 0;
    if (takeSequence(id, 1)) {
        unsigned const d = unsigned(id);
        out[0] = unitFloat(sobolSample(d, mIndex) ^ mShifts[d]);
        written = 1;
    }
    Detail::drawUnits(mRng, count - written, out + written);
}

void ScalableDeterministicPathtracingRandom::getR2(RandomId const id, int const count, Vector2* const out) {
    if (count <= 0) {
        return;
    }
    int written = 0;
    if (takeSequence(id, 2)) {
        unsigned const d = unsigned(id);
        // The shift is XORed into the whole word before the conversion to float, which keeps the
        // result in [0, 1) without wrapping.
        out[0] = Vector2(unitFloat(sobolSample(d, mIndex) ^ mShifts[d]),
                         unitFloat(sobolSample(d + 1, mIndex) ^ mShifts[d + 1]));
        written = 1;
    }
    Detail::drawPairs(mRng, count - written, out + written);
}

void ScalableDeterministicPathtracingRandom::nextPass() {
    ++mIndex;
    std::fill(std::begin(mUsed), std::end(mUsed), false);
}

ScalableDeterministicPathtracingSampler::ScalableDeterministicPathtracingSampler(Abstract::Settings const& settings)
    : DeterministicRandomSampler(settings) {
    for (std::int64_t i = 0; i < mSamplers.size(); ++i) {
        ScalableDeterministicPathtracingRandom& sampler = mSamplers[i];
        // Each pixel takes its seed first and then RANDOM_ID_COUNT shifts from mSeeder; another
        // order would change the samples of every pixel.
        sampler.start(mSeeder.next());
        for (int d = 0; d < RANDOM_ID_COUNT; ++d) {
            sampler.setShift(d, mSeeder.next());
        }
    }
}

} // namespace Tessra
