#pragma once

#include "base/common/Object.h"
#include "base/math/Bitmap.h"
#include "base/thread/CallbackList.h"
#include "renderer/structs/Bucket.h"

namespace Tessra::Abstract {

// A source of per-pixel sampling importance, such as the adaptive-sampling estimator or the
// render regions drawn by the user.
class ImportanceModifier : public Polymorphic, public Noncopyable {
public:
    // Multiplies (or otherwise reshapes) `map`, which covers `region` row by row; returns whether
    // it changed anything.
    virtual bool applyImportance(Bucket const& region, Bitmap<float, false>& map) const = 0;

    // Called by the modifier whenever its contribution to the map changes. The importance map
    // subscribes on a render thread while a modifier edited in a window calls it on the
    // user-interface thread, hence the lock.
    LockedCallbackList<void()> changeCallbacks;
};

} // namespace Tessra::Abstract
