/*
 * Turns the vertices of light paths into VPLs and passes them to the solver in pieces. Paths are
 * numbered, and a fixed number of consecutive ones forms a chunk; each piece carries its chunk and
 * a sequence number within it. The buffer therefore never mixes chunks.
 */
#include "renderer/components/gi/vpl/VplHandler.h"

#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/gi/vpl/VplGiSolver.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/scene/materials/Material.h"
#include "renderer/shading/LightPathStart.h"
#include "renderer/shading/ParticleTracerConfig.h"

namespace Tessra {

namespace {

// Surfaces of no larger roughness-weighted albedo keep no VPL.
constexpr float MIN_ROUGH_ALBEDO = 0.000001f;

} // namespace

VplHandler::VplHandler(VplGiSolver* const solver, InternalInterface* const hub, int const threadIndex,
                       Flags<ContextFlag> const flags)
    : TracerHandlerParent(hub, threadIndex, flags),
      mSolver(solver),
      mLighting(*hub->directLightingCore),
      mSamplers(solver->samplers()),
      mDisableMotionBlur(hub->settings->value<SettingId::ShadingDisableMotionBlur>()) {}

WideRGB VplHandler::prepareNewPath(long long const pathIndex) {
    std::int64_t const chunk = pathIndex / PARTICLE_TRACER_CHUNK;
    if (chunk != mCursor.chunk) {
        // The old chunk's VPLs must go out before the cursor moves, because dump stamps the piece
        // with the cursor's chunk.
        dump();
        mCursor = PieceCursor{chunk, 0};
    }
    ++mPathsStarted;
    ShadeContext& root = restartPath();
    root.sampler = &mSamplers.forPath(pathIndex);
    return startLightPath(mLighting.lightList, root, mDisableMotionBlur).weight;
}

bool VplHandler::processVertex(WideRGB const& weight) {
    ShadeContext const& vertex = currentVertex();
    BsdfContext const& state = vertex.bsdf;
    // The negated comparison also turns away a NaN albedo. Skipped vertices still return true, so
    // the path goes on without leaving a VPL.
    if (!vertex.primitive || !state.metricsValid || !vertex.material || !vertex.material->bsdf ||
        !(state.roughAlbedo > MIN_ROUGH_ALBEDO)) {
        return true;
    }
    Vpl vpl;
    vpl.position = vertex.getPosition();
    vpl.incoming = -vertex.ray.direction;
    vpl.normal = vertex.getShadingNormal();
    vpl.power = weight;
    vpl.bsdf = vertex.material->bsdf.get();
    vpl.keepState(state);
    // Taken before the lobes are appended, so it is the index of this VPL's first lobe in the
    // piece.
    vpl.firstLobe = std::int32_t(mBuffer.lobes.size());
    mBuffer.lobes.insert(mBuffer.lobes.end(), state.lobes, state.lobes + state.lobeCount);
    mBuffer.vpls.push_back(vpl);
    if (int(mBuffer.vpls.size()) == HAND_OVER) {
        dump();
    }
    return true;
}

void VplHandler::dump() {
    if (mBuffer.vpls.empty()) {
        return;
    }
    mBuffer.chunk = mCursor.chunk;
    // A chunk of 25000 VPLs from one worker leaves as pieces 0, 1 and 2, holding 10000, 10000 and
    // 5000.
    mBuffer.sequence = mCursor.sequence++;
    mSolver->handOver(std::move(mBuffer));
    // A fresh piece makes the moved-from buffer empty again, so lobe indices restart at 0.
    mBuffer = VplPiece();
}

void VplHandler::finishTask() {
    dump();
    mSolver->addPathsStarted(mPathsStarted);
    mPathsStarted = 0;
}

} // namespace Tessra
