/*
 * Finds, for a pixel and a frame, the point of one image-wide Sobol sequence that lands in that
 * pixel, and draws the sample from it. The sampler's constructor picks a single grid level for the
 * image and starts every pixel with it. start and nextPass solve for the point's index through
 * lookup, and getR1 and getR2 read dimensions of that index. Draws that takeSequence refuses come
 * from the pixel's own generator.
 */
#include "renderer/randomSamplers/ScalableDeterministicOptimalSampler.h"

#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/SobolEnumeration.h"
#include "renderer/randomSamplers/SobolMatrices.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The largest position inside a pixel.
constexpr float MAX_OFFSET = 0.9999999f;

} // namespace

// For 4000 x 100 the halving loop stops after 7 steps with m = 8; the second loop then raises m to
// 12, as 2^12 = 4096 is the first power above 4000.
int ScalableDeterministicOptimalRandom::gridLevel(int width, int height) noexcept {
    if (width <= 0 || height <= 0) {
        return 1;
    }
    int const larger = std::max(width, height);
    int m = 1;
    while (true) {
        ++m;
        height >>= 1;
        if (height == 0) {
            break;
        }
        width >>= 1;
        if (width == 0) {
            break;
        }
    }
    // A grid narrower than the image would give the pixels beyond it codes of other pixels.
    while (m < 31 && (std::int64_t(1) << m) <= larger) {
        ++m;
    }
    return m;
}

// The level is tested first because it keeps the shift by 52 - 2 * m in range. START_FRAME has 17
// bits, so level 17 still finds a point there and level 18 gives NO_POINT. x and y must lie in [0,
// 2^m) to fit their halves of the code.
std::uint64_t ScalableDeterministicOptimalRandom::lookup(int const m, std::uint32_t const frame, int const x,
                                                         int const y) noexcept {
    // frame * 4^m must stay below 2^52, the columns of the Sobol matrices.
    if (m < 1 || m > SobolEnumeration::MAX_LEVEL || (std::uint64_t(frame) >> (52 - 2 * m)) != 0) {
        return NO_POINT;
    }
    SobolEnumeration const& tables = SobolEnumeration::get();
    // The part of the pixel code that the frame's bits already fix. XORing it out of the wanted
    // code leaves what the low 2m index bits must produce.
    std::uint64_t delta = 0;
    for (std::uint32_t bits = frame, c = 0; bits != 0; bits >>= 1, ++c) {
        if (bits & 1u) {
            delta ^= tables.vdcSobolMatrices[m - 1][c];
        }
    }
    std::uint64_t const code = (std::uint64_t((SHIFT_X >> (32 - m)) ^ std::uint32_t(x)) << m) |
                               ((SHIFT_Y >> (32 - m)) ^ std::uint32_t(y));
    std::uint64_t index = std::uint64_t(frame) << (2 * m);
    std::uint64_t bits = code ^ delta;
    for (int c = 0; bits != 0; bits >>= 1, ++c) {
        if (bits & 1u) {
            index ^= tables.vdcSobolMatricesInv[m - 1][c];
        }
    }
    return index;
}

void ScalableDeterministicOptimalRandom::start(std::uint32_t const seed, int const m, int const x,
                                               int const y) noexcept {
    mRng = Xorshift64StarRng(seed);
    std::fill(std::begin(mUsed), std::end(mUsed), false);
    mLevel = m;
    mX = x;
    mY = y;
    mFrame = START_FRAME;
    mIndex = lookup(m, mFrame, x, y);
}

// Refusing leaves the id unmarked. A pair marks only its first dimension, and its second must also
// lie below RANDOM_ID_COUNT.
bool ScalableDeterministicOptimalRandom::takeSequence(RandomId const id, int const dimensions) noexcept {
    int const dimension = int(id);
    if (mIndex == NO_POINT || dimension < 0 || dimension + dimensions > RANDOM_ID_COUNT || mUsed[dimension]) {
        return false;
    }
    mUsed[dimension] = true;
    return true;
}

void ScalableDeterministicOptimalRandom::getR1(RandomId const id, int const count, float* const out) {
    if (count <= 0) {
        return;
    }
    int written = 0;
    if (takeSequence(id, 1)) {
        out[0] = unitFloat(sobolSample(unsigned(id), mIndex));
        written = 1;
    }
    Detail::drawUnits(mRng, count - written, out + written);
}

void ScalableDeterministicOptimalRandom::getR2(RandomId const id, int const count, Vector2* const out) {
    if (count <= 0) {
        return;
    }
    int written = 0;
    if (takeSequence(id, 2)) {
        unsigned const d = unsigned(id);
        // lookup solved for dimensions 0 and 1 under these two shifts, so the same ones must be
        // applied here. At level 2, u = 0.6875 scales to 2.75, which is offset 0.75 in column 2.
        if (id == RandomId::Filter) {
            // The point's position inside its pixel of the grid.
            float const scale = std::ldexp(1.f, mLevel);
            float const u = unitFloat(sobolSample(0, mIndex) ^ SHIFT_X);
            float const v = unitFloat(sobolSample(1, mIndex) ^ SHIFT_Y);
            out[0] = Vector2(std::min(MAX_OFFSET, u * scale - float(mX)), std::min(MAX_OFFSET, v * scale - float(mY)));
        } else {
            out[0] = Vector2(unitFloat(sobolSample(d, mIndex)), unitFloat(sobolSample(d + 1, mIndex)));
        }
        written = 1;
    }
    Detail::drawPairs(mRng, count - written, out + written);
}

void ScalableDeterministicOptimalRandom::nextPass() {
    // At level 17 the points run out at frame 2^18, and from there on the draws are pseudo-random.
    ++mFrame;
    mIndex = lookup(mLevel, mFrame, mX, mY);
    std::fill(std::begin(mUsed), std::end(mUsed), false);
}

ScalableDeterministicOptimalSampler::ScalableDeterministicOptimalSampler(Abstract::Settings const& settings)
    : DeterministicRandomSampler(settings) {
    int const m = ScalableDeterministicOptimalRandom::gridLevel(mSamplers.width(), mSamplers.height());
    // Seeds are handed out column by column, so swapping the loops would change the seed of most
    // pixels.
    for (int x = 0; x < mSamplers.width(); ++x) {
        for (int y = 0; y < mSamplers.height(); ++y) {
            mSamplers.at(x, y).start(mSeeder.next(), m, x, y);
        }
    }
}

} // namespace Tessra
