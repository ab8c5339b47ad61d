/*
 * Keeps a per-pixel importance map by letting each modifier in turn work on a bitmap of ones. A
 * modifier's change only sets a shared flag; the rebuild happens in a later recompute() or
 * refresh(). The result is finished in a scratch bitmap and then copied pixel by pixel, so a
 * reader in importanceAt() never meets a half-multiplied value, though neighbouring pixels may
 * briefly come from different rebuilds.
 */
#include "renderer/renderers/Importance.h"

#include "renderer/shading/FrameClock.h"

#include <algorithm>
#include <atomic>

namespace Tessra {

namespace {

// A product this small everywhere would stop the frame sampling: the map becomes uniform instead.
constexpr float MIN_TOTAL = 1e-6f;

} // namespace

Importance::Importance(Bucket const& region)
    : mDirty(makeSharedPtr<std::atomic<bool>>(false)), mLastUpdateMs(FrameClock::nowMs()), mRegion(region) {
    SharedPtr<std::atomic<bool>> const dirty = mDirty;
    mChangeCallback = makeWrapperFunctionPtr([dirty] { dirty->store(true, std::memory_order_release); });
}

Importance::~Importance() {
    // Modifiers were given only a weak pointer to the callback, so releasing it here ends the
    // subscriptions.
    mChangeCallback.reset();
}

void Importance::addModifier(SharedPtr<Abstract::ImportanceModifier> const& modifier) {
    mModifiers.push(modifier);
    modifier->changeCallbacks.add(WeakPtr<Function<void()>>(mChangeCallback));
    // Allocated with the first modifier, so a frame without modifiers holds no map.
    if (mMap.pixelCount() == 0) {
        mMap.resize(Pixel(mRegion.end.x - mRegion.start.x, mRegion.end.y - mRegion.start.y));
    }
    mDirty->store(true, std::memory_order_release);
    rebuildIfChanged();
}

void Importance::recompute() {
    // The interval runs from the last actual rebuild. A change turned away here keeps its flag
    // set, so a later call still picks it up.
    if (FrameClock::nowMs() - mLastUpdateMs < MIN_UPDATE_INTERVAL_MS) {
        return;
    }
    rebuildIfChanged();
}

void Importance::refresh() {
    rebuildIfChanged();
}

void Importance::rebuildIfChanged() {
    if (mModifiers.size() == 0 || !mDirty->load(std::memory_order_acquire)) {
        return;
    }
    // Changes that arrive from here on are seen by the next recomputation.
    mDirty->store(false, std::memory_order_release);
    Bitmap<float, false> scratch(Pixel(mRegion.end.x - mRegion.start.x, mRegion.end.y - mRegion.start.y));
    std::int64_t const count = scratch.pixelCount();
    std::fill(scratch.data(), scratch.data() + count, 1.f);
    for (int i = 0; i < mModifiers.size(); ++i) {
        mModifiers[i]->applyImportance(mRegion, scratch);
    }
    float total = 0.f;
    for (std::int64_t i = 0; i < count; ++i) {
        total += scratch[i];
    }
    // The negated comparison also catches a NaN total, which a plain "less than" would let
    // through.
    if (!(total >= MIN_TOTAL)) {
        std::fill(scratch.data(), scratch.data() + count, 1.f);
    }
    std::int64_t const copied = std::min(count, mMap.pixelCount());
    for (std::int64_t i = 0; i < copied; ++i) {
        std::atomic_ref<float>(mMap[i]).store(scratch[i], std::memory_order_relaxed);
    }
    mLastUpdateMs = FrameClock::nowMs();
}

float Importance::importanceAt(int const x, int const y) const noexcept {
    if (mModifiers.size() == 0) {
        return 1.f;
    }
    // Row by row from the region's corner: with start (10, 20) and width 100, pixel (12, 21) has
    // index 1 * 100 + 2 = 102.
    std::int64_t const index = std::int64_t(y - mRegion.start.y) * mMap.width() + (x - mRegion.start.x);
    // Only the recomputing thread writes the values, each with one atomic store.
    return std::atomic_ref<float>(const_cast<float&>(mMap[index])).load(std::memory_order_relaxed);
}

} // namespace Tessra
