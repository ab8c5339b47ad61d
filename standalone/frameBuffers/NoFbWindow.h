#pragma once

#include "standalone/frameBuffers/FbWindow.h"

namespace Tessra {

// The window of a silent run: shows nothing.
class NoFbWindow final : public Abstract::FbWindow {
public:
    void refresh() override {}
    void renderFinished() override {}
    void renderStarted() override {}
};

} // namespace Tessra
