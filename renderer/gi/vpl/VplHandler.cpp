/*
 * Turns the rough surface vertices of light paths into VPLs and passes them to the solver in
 * pieces. processVertex appends to mBuffer, and dump stamps the buffer with its chunk and sequence
 * before giving it away. The path goes on whether or not a vertex left a VPL.
 */
#include "renderer/gi/vpl/VplHandler.h"

#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/scene/materialModel/Material.h"

namespace Tessra {

VplHandler::VplHandler(VplGiSolver* const solver, SolverParts const& parts, int const threadIndex,
                       Flags<ContextFlag> const flags)
    : ChunkedLightPathHandler(parts, threadIndex, flags, solver->samplers()), mSolver(solver) {}

bool VplHandler::processVertex(WideRGB const& weight) {
    ShadeContext const& vertex = currentVertex();
    BsdfContext const& state = vertex.bsdf;
    // The negated comparison also turns away a NaN albedo.
    if (!vertex.primitive || !state.metricsValid || !vertex.material || !vertex.material->bsdf ||
        !(state.roughAlbedo > VPL_MIN_ROUGH_ALBEDO)) {
        return true;
    }
    Vpl vpl;
    vpl.position = vertex.getPosition();
    vpl.incoming = -vertex.ray.direction;
    vpl.normal = vertex.getShadingNormal();
    vpl.power = weight;
    vpl.bsdf = vertex.material->bsdf.get();
    vpl.keepState(state);
    // Read before the insert: with 7 lobes buffered and 2 in this state, firstLobe is 7 and the
    // array grows to 9.
    vpl.firstLobe = std::int32_t(mBuffer.lobes.size());
    mBuffer.lobes.insert(mBuffer.lobes.end(), state.lobes, state.lobes + state.lobeCount);
    mBuffer.vpls.push_back(vpl);
    if (int(mBuffer.vpls.size()) == HAND_OVER) {
        dump();
    }
    return true;
}

void VplHandler::dump() {
    // An empty buffer returns before nextPiece, so it uses up no piece position.
    if (mBuffer.vpls.empty()) {
        return;
    }
    PieceCursor const piece = nextPiece();
    mBuffer.chunk = piece.chunk;
    mBuffer.sequence = piece.sequence;
    mSolver->handOver(std::move(mBuffer));
    mBuffer = VplPiece();
}

void VplHandler::addPathsStarted(std::int64_t const count) {
    mSolver->addPathsStarted(count);
}

} // namespace Tessra
