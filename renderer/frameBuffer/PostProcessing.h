#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/thread/Lock.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/frameBuffer/ColorLut.h"

#include <atomic>

namespace Tessra {

// What the readouts of a frame buffer and of its layout copies follow: the post-processing data,
// the colour mapping made from it with the mapping's preview table, and whether the render stamp
// is shown.
//
// Threads: the host's window changes the data at any time, during renders too, while readouts run
// on other threads. A change publishes a new state and never alters a published one: a readout
// takes the current state once and reads it to its end. Changes are serialised.
class PostProcessing : public Noncopyable {
public:
    // One published state; never changed.
    struct State {
        PostProcessData data;
        ColorMapping colorMapping{PostProcessData()};
        // Null until the first change of the mapping.
        SharedPtr<ColorLut const> colorLut;
    };

    PostProcessing();

    // The current state.
    SharedPtr<State const> current() const;

    // Stores the data, and makes its mapping and table anew when the mapping differs from the
    // current one; true when the displayed image changes (the mapping or the denoised share).
    bool set(PostProcessData const& data);
    // Stores the data with its mapping and a table made anew, whatever the current ones are.
    void reset(PostProcessData const& data);

    // Readouts that ask for it overlay the render stamp.
    std::atomic<bool> renderStampShown{false};

private:
    void publish(SharedPtr<State const> const& state);

    // Serialises set and reset.
    SimpleLock mChangeMutex;
    // Guards the pointer mCurrent: readers hold it only to take their copy.
    mutable SimpleLock mCurrentMutex;
    SharedPtr<State const> mCurrent;
};

} // namespace Tessra
