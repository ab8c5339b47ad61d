#pragma once

#include "base/common/Object.h"

namespace Tessra::Abstract {

// The application's frame-buffer window as the render environment drives it; every call comes on
// the main thread.
class FbWindow : public Polymorphic {
public:
    // Repaints from the frame buffer.
    virtual void refresh() = 0;
    // The frame has ended.
    virtual void renderFinished() = 0;
    // A frame starts.
    virtual void renderStarted() = 0;
};

} // namespace Tessra::Abstract
