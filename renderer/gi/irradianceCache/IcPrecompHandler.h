#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/gi/irradianceCache/IcRecordFactory.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

struct FrameView;

// The particle-tracer handler of one worker filling the irradiance cache: every path is one camera
// ray through a random point of the render region, and its first hit asks the cache, which makes a
// record there with this worker's factory where its records and those the path's chunk made so far
// do not suffice. Each chunk draws from a sampler of its own, and its records go to the solver
// when the worker moves on to another chunk or ends. With "system.showPrevisualizations" on, the
// answer's colour is drawn at the path's pixel.
class IcPrecompHandler : public TracerHandlerParent {
public:
    IcPrecompHandler(IcGiSolverBase* owner, FrameView* session, int threadIndex, Flags<ContextFlag> flags);
    // Hands the factory's ray count to the solver.
    ~IcPrecompHandler();

    // Starts path `pathIndex`, a camera path through a random point of the render region; returns
    // the camera's weight.
    WideRGB prepareNewPath(long long pathIndex);

    // Asks the cache at the hit; the path ends there.
    bool processVertex(WideRGB const& weight);

    void finishPath() {}

    // Hands the records of the last chunk over.
    void finishTask();

private:
    IcGiSolverBase* mOwner;
    Bucket mRegion;
    Abstract::PixelSampler* mSampler = nullptr;
    IcRecordFactory mFactory;
    // The current chunk's records.
    IcGiSolverBase::ChunkPiece mOwn;
    // The image position of the current path.
    float mPixelX = 0.f;
    float mPixelY = 0.f;
};

} // namespace Tessra
