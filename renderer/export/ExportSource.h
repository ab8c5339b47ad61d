#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"

namespace Tessra {

class FrameBuffer;
class RunState;
class Scene;
class Scheduler;

namespace Abstract {
class Logger;
class RenderElement;
class Settings;
} // namespace Abstract

// What a scene export reads of its frame: the settings it saves (the export path is cleared while
// they are written and put back after), the scene with the record of the files it was read from
// (Scene::filesRead, which the export never replaces), the logger of its progress and warnings, the
// scheduler whose workers write the geometry groups, the run state whose stop or cancel skips the
// groups not yet started, and the frame's render elements with the frame buffer that tells which
// of them are the scene's own. The session hands them over; every part outlives the export.
struct ExportSource {
    Abstract::Settings& settings;
    Scene const& scene;
    Abstract::Logger& logger;
    // Needed once the scene has more than one geometry group.
    Scheduler* scheduler = nullptr;
    RunState const& runState;
    // One entry per element of the frame buffer, in its order; empty where an element is no
    // Abstract::RenderElement.
    Array<SharedPtr<Abstract::RenderElement>> const& renderElements;
    // Null for a frame rendered into none: then every render element is the scene's.
    FrameBuffer const* frameBuffer = nullptr;
};

} // namespace Tessra
