#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/api/ICore.h"

namespace Tessra {

class FrameBuffer;
class InternalInterface;
class Scene;
class Scheduler;
class Stats;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The render session of a core: begin, the frame road of every frame, end. The core keeps the
// session that beginRenderSession returns until endRenderSession has run.

// Turns on flush-to-zero and denormals-are-zero for the calling thread, logs the session start,
// copies the host's texts into the statistics and returns the new session (run state 0).
AutoPtr<InternalInterface> beginRenderSession(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer,
                                              Abstract::Logger* logger, ICore::AdditionalInfo const& info,
                                              Stats* stats, Scheduler* scheduler);

// Prepares, renders and finishes one frame: worker count and priority, the slaves' result limits,
// change census, the session's per-frame components, scene statistics, materials, lighting and GI
// precomputation, the render with adaptivity, the end of the slaves' frame (also for a frame
// stopped before its render), denoising, clean-up and the render report. The statistics are back
// in phase 0 when it returns, by an exception too; exceptions of every step propagate. A frame
// asked to export the scene ("system.sceneExportPath") writes the export instead of precomputing,
// rendering and denoising.
void renderSessionFrame(InternalInterface& session);

// Numbers new geometry groups of the next session from the start again and logs the
// end-of-render statistics. The caller then destroys the session.
void endRenderSession(InternalInterface& session);

// Reads every setting that configuration files persist and stops quietly at the first one the
// settings cannot give.
void checkPersistedSettings(Abstract::Settings const* settings);

} // namespace Tessra
