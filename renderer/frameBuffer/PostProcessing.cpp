/*
 * Keeps the post-processing state as an immutable object behind a shared pointer. A change builds
 * a complete new state under the change lock, and publish swaps the pointer under a second lock
 * held just for that moment, so readers do not wait while a table is made.
 */
#include "renderer/frameBuffer/PostProcessing.h"

#include <cmath>
#include <mutex>

namespace Tessra {

namespace {

// A difference that is not a number counts as a change.
bool near(float const a, float const b, float const tolerance) {
    return std::fabs(a - b) < tolerance;
}

bool sameMapping(ColorMapping const& a, ColorMapping const& b) {
    if (!near(a.invGamma, b.invGamma, 1e-4f) || !near(a.highlightFactor, b.highlightFactor, 1e-4f) ||
        a.contrastEnabled != b.contrastEnabled) {
        return false;
    }
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!near(a.colorMatrix[row][lane], b.colorMatrix[row][lane], 1e-6f)) {
                return false;
            }
        }
    }
    // The slopes matter only with contrast enabled, which at this point is the same for both.
    return !a.contrastEnabled || near(a.contrastSlope, b.contrastSlope, 1e-4f);
}

// The data with its mapping and the mapping's table.
SharedPtr<PostProcessing::State const> mappedState(PostProcessData const& data) {
    SharedPtr<ColorLut> const lut = makeSharedPtr<ColorLut>();
    auto state = makeSharedPtr<PostProcessing::State>();
    state->data = data;
    state->colorMapping = ColorMapping(data);
    // The table is filled here, before the state holds it as const.
    lut->init(state->colorMapping);
    state->colorLut = lut;
    return state;
}

} // namespace

PostProcessing::PostProcessing() : mCurrent(makeSharedPtr<State>()) {}

SharedPtr<PostProcessing::State const> PostProcessing::current() const {
    std::lock_guard<SimpleLock> const guard(mCurrentMutex);
    return mCurrent;
}

bool PostProcessing::set(PostProcessData const& data) {
    std::lock_guard<SimpleLock> const change(mChangeMutex);
    // Read under the change lock, so no other change can come between the comparison and the
    // publishing.
    SharedPtr<State const> const old = current();
    if (!sameMapping(ColorMapping(data), old->colorMapping)) {
        publish(mappedState(data));
        return true;
    }
    // The copy keeps the old mapping and table beside the new data. Later calls compare with that
    // kept mapping, so steps too small to count singly add up until they pass the tolerance.
    auto state = makeSharedPtr<State>(*old);
    state->data = data;
    publish(state);
    return std::fabs(old->data.denoiseBlendAmount - data.denoiseBlendAmount) >= 1e-4f;
}

void PostProcessing::reset(PostProcessData const& data) {
    std::lock_guard<SimpleLock> const change(mChangeMutex);
    publish(mappedState(data));
}

void PostProcessing::publish(SharedPtr<State const> const& state) {
    std::lock_guard<SimpleLock> const guard(mCurrentMutex);
    mCurrent = state;
}

} // namespace Tessra
