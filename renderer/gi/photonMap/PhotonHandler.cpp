/*
 * Turns the vertices of light paths into photons and passes them to the map in pieces. Each
 * accepted vertex is optionally splatted as a preview, then appended to a buffer that belongs to
 * this worker alone, so storing a photon usually needs no lock. The chunk and sequence numbers on
 * a piece let the map restore path order whichever worker finishes first.
 */
#include "renderer/gi/photonMap/PhotonHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/ImagePreFilter.h"
#include "renderer/structs/Rgb.h"

#include <bit>
#include <cmath>

namespace Tessra {

namespace {

bool isFinite(Float4 const& value) noexcept {
    float lanes[4];
    _mm_storeu_ps(lanes, value);
    // Lane 3 is not tested, because a position's fourth lane is not a coordinate.
    return std::isfinite(lanes[0]) && std::isfinite(lanes[1]) && std::isfinite(lanes[2]);
}

} // namespace

PhotonHandler::PhotonHandler(PhotonMap* const map, SolverParts const& parts, int const threadIndex,
                             Flags<ContextFlag> const flags)
    : ChunkedLightPathHandler(parts, threadIndex, flags, map->samplers()),
      mMap(map),
      mRenderRegion(parts.settings->getRenderRegion()) {}

bool PhotonHandler::processVertex(WideRGB const& weight) {
    ShadeContext const& vertex = currentVertex();
    // The negated comparison also skips a mean albedo that is NaN.
    if (!vertex.primitive || !vertex.bsdf.metricsValid || !(vertex.bsdf.scatterMean > PHOTON_MIN_ALBEDO)) {
        return true;
    }
    Particle photon;
    photon.position = vertex.getPosition();
    photon.power = weight;
    if (!isFinite(toFloat4(photon.position)) || !isFinite(photon.power.toFloat4())) {
        // A photon that is not a number would break the tree's partition and every estimate near it.
        return true;
    }
    if (mMap->showPrevisualizations()) {
        previsualize(vertex, weight);
    }
    photon.direction = vertex.ray.direction;
    // Set after the whole direction is copied, which would overwrite it. Depth 3 is stored as the
    // integer's bits, not as 3.0, so a reader must cast the bits back.
    photon.direction.w = std::bit_cast<float>(std::int32_t(vertex.rayDepth));
    photon.normal = vertex.getShadingNormal();
    photon.normal.w = photon.position.w;
    if (mBuffer.capacity() == 0) {
        // A buffer of the last build's memory, or a new one; it never grows past a piece.
        mBuffer = mMap->takeBuffer();
        // The arena takes no memory back, so growing step by step would strand each outgrown block
        // until the arena ends.
        mBuffer.reserve(HAND_OVER);
    }
    mBuffer.push_back(photon);
    if (int(mBuffer.size()) == HAND_OVER) {
        dump();
    }
    return true;
}

void PhotonHandler::previsualize(ShadeContext const& vertex, WideRGB const& power) {
    Vector2 const position = parts.shading.camera->unproject(vertex.time, vertex.getPosition(), Vector2(0.5f, 0.5f));
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return;
    }
    Vector2 u;
    vertex.sampler->getR2(RandomId::Filter, 1, &u);
    Vector2 const offset = parts.imagePreFilter->sample(u);
    // The pixel the offset sample falls in, which must lie in the render region.
    float const x = std::floor(position.x + offset.x);
    // Floor, not a cast: -0.3 becomes -1 and misses a region starting at 0, where truncation would
    // hit pixel 0.
    float const y = std::floor(position.y + offset.y);
    if (!(x >= float(mRenderRegion.start.x) && y >= float(mRenderRegion.start.y) && x < float(mRenderRegion.end.x) &&
          y < float(mRenderRegion.end.y))) {
        return;
    }
    mMap->splats().splat(int(x), int(y), Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(power.toFloat4())));
}

void PhotonHandler::dump() {
    // Returning before nextPiece means an empty buffer uses up no sequence number.
    if (mBuffer.empty()) {
        return;
    }
    PieceCursor const cursor = nextPiece();
    PhotonMap::Piece piece;
    piece.chunk = cursor.chunk;
    piece.sequence = cursor.sequence;
    piece.photons = std::move(mBuffer);
    // Zero capacity makes the next stored photon fetch a buffer from the map.
    mBuffer = PhotonBuffer();
    mMap->handOver(std::move(piece));
}

void PhotonHandler::addPathsStarted(std::int64_t const count) {
    mMap->addPathsStarted(count);
}

} // namespace Tessra
