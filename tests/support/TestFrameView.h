#pragma once

#include "renderer/frame/FrameView.h"

namespace Tessra::Testing {

// The parts a test lends its frame; each outlives the frame. Parts left out stay null.
struct FrameParts {
    Abstract::Settings* settings = nullptr;
    Scene* scene = nullptr;
    Abstract::Logger* logger = nullptr;
    FrameBuffer* frameBuffer = nullptr;
    Scheduler* scheduler = nullptr;
    Stats* stats = nullptr;
};

// A running frame over the parts a component test gives, without the session's cores, camera or
// samplers: a test points those at its own where the component reads them.
class TestFrameView : public FrameView {
public:
    explicit TestFrameView(FrameParts const& parts = {}) {
        settings = parts.settings;
        scene = parts.scene;
        logger = parts.logger;
        frameBuffer = parts.frameBuffer;
        scheduler = parts.scheduler;
        stats = parts.stats;
    }
};

} // namespace Tessra::Testing
