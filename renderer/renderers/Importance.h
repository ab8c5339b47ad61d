#pragma once

#include "base/common/Function.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/math/Bitmap.h"
#include "renderer/denoising/ImportanceModifier.h"
#include "renderer/structs/Bucket.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

// The per-pixel sampling importance of one frame over the render region: the product of what the
// registered modifiers write into a map of ones. Renderers read it while one worker recomputes it;
// a reader sees the old or the new value of a pixel, never a torn one.
class Importance : public Noncopyable {
public:
    // The shortest time in milliseconds between two recomputations.
    static constexpr std::int64_t MIN_UPDATE_INTERVAL_MS = 250;

    explicit Importance(Bucket const& region);
    ~Importance();

    // Registers the modifier, subscribes to its changes and recomputes the map at once.
    void addModifier(SharedPtr<Abstract::ImportanceModifier> const& modifier);

    // Rebuilds the map when a modifier has changed since the last recomputation, at most once
    // per MIN_UPDATE_INTERVAL. Called by one thread at a time.
    void recompute();

    // Rebuilds the map now when a modifier has changed since the last recomputation, however
    // recent that was: the renderer's step between two batches, whose importance then depends on
    // the passes done alone. Called while no worker recomputes.
    void refresh();

    // Without modifiers every pixel's importance is 1 and the map is empty.
    int modifierCount() const noexcept { return mModifiers.size(); }
    // The importance of pixel (x, y) of the image, which lies in the region; 1 without modifiers.
    float importanceAt(int x, int y) const noexcept;

    Bitmap<float, false> const& map() const noexcept { return mMap; }
    Bucket const& region() const noexcept { return mRegion; }
    bool isDirty() const noexcept { return mDirty->load(std::memory_order_acquire); }

private:
    // Rebuilds the map from the modifiers when one has changed.
    void rebuildIfChanged();

    Stack<SharedPtr<Abstract::ImportanceModifier>> mModifiers;
    Bitmap<float, false> mMap;
    // Set by the modifiers' change callbacks, which may outlive this object on another thread:
    // the callback shares the flag rather than pointing back here.
    SharedPtr<std::atomic<bool>> mDirty;
    SharedPtr<Function<void()>> mChangeCallback;
    // The frame clock in milliseconds at the last recomputation.
    std::int64_t mLastUpdateMs;
    Bucket mRegion;
};

} // namespace Tessra
