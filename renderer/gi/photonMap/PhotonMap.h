#pragma once

#include "base/common/Object.h"
#include "renderer/frameBuffer/PrevisualizationSplats.h"
#include "renderer/gi/ChunkPieces.h"
#include "renderer/gi/GiFill.h"
#include "renderer/gi/photonMap/Particle.h"
#include "renderer/gi/photonMap/PhotonBufferArena.h"
#include "renderer/gi/photonMap/PhotonMapConfig.h"
#include "renderer/gi/pointKdTree/Kd3PositionTraits.h"
#include "renderer/gi/pointKdTree/PointKdTree.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shading/SolverParts.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Tessra {

// The photons of a photon-map solver: build traces light paths from the frame's lights on every
// worker with the particle tracer, keeps a photon at every qualifying surface hit and builds a
// point kd-tree over the photons' positions. The photons are kept in path order, so a build
// depends on the frame's seed only, never on the workers' timing. While it builds, the map can
// splat every photon into the frame buffer as a preview.
//
// build runs on the frame's thread; the workers call only the hand-over functions. After build
// has returned, the photons and the tree are read-only and may be queried from every thread.
class PhotonMap : public Noncopyable {
public:
    // The photons of consecutive light paths of one chunk, handed over by a worker.
    struct Piece {
        std::int64_t chunk = 0;
        std::int32_t sequence = 0;
        PhotonBuffer photons;
    };

    // The leaf size of the tree.
    static constexpr unsigned int LEAF_SIZE = 20;

    // Traces from the parts' lights and previews into their frame buffer.
    explicit PhotonMap(SolverParts const& parts) noexcept : mParts(parts), mSplats(parts.frameBuffer) {}
    ~PhotonMap();

    // Replaces the photons and the tree by those of a new tracing run. Nothing is traced when the
    // frame's lights have no power (at most 1e-6); a stopped frame ends the run early and the
    // tree holds the photons stored until then. Sets statistic 17 to the photons stored.
    void build(PhotonMapConfig const& config);

    // Worker side: takes over a piece of photons. Thread-safe.
    void handOver(Piece&& piece) { mFill.handOver(std::move(piece)); }

    // Worker side: an empty photon buffer, with the memory of a piece of an earlier build when
    // there is one, else one whose memory comes from the map's arena. Thread-safe.
    PhotonBuffer takeBuffer();

    // Worker side: the samplers of the chunks of the last build's run; made by build.
    ChunkSamplers& samplers() noexcept { return mFill.samplers(); }
    // The build's fill, whose pieces handed over build has not gathered yet.
    GiFill<Piece>& handedOver() noexcept { return mFill; }
    PrevisualizationSplats& splats() noexcept { return mSplats; }

    std::vector<Particle> const& particles() const noexcept { return mParticles; }
    PointKdTree<Kd3PositionTraits> const& tree() const noexcept { return mTree; }
    PhotonMapConfig const& config() const noexcept { return mConfig; }
    bool showPrevisualizations() const noexcept { return mShowPrevisualizations; }
    // The light paths the last build started.
    std::int64_t pathsStarted() const noexcept { return mPathsStarted.load(); }

    // The milliseconds of the last build's tracing (with the hand-over) and of its tree.
    double tracingMilliseconds() const noexcept { return mTracingMs; }
    double treeMilliseconds() const noexcept { return mTreeMs; }

    // Worker side: counts the paths a worker started.
    void addPathsStarted(std::int64_t const count) noexcept { mPathsStarted.fetch_add(count); }

private:
    // Traces the run and puts the handed-over photons in path order.
    void trace();
    // Copies the pieces into the photon array, in parallel on the frame's workers.
    void gather();

    SolverParts const mParts;
    PointKdTree<Kd3PositionTraits> mTree;
    // The memory of every photon buffer; declared before the pieces, so that it outlives them.
    PhotonBufferArena mArena;
    GiFill<Piece> mFill;
    bool mShowPrevisualizations = true;
    PhotonMapConfig mConfig;
    std::vector<Particle> mParticles;
    // The emptied pieces of the last build, for the next one's buffers.
    std::mutex mSpareMutex;
    std::vector<PhotonBuffer> mSpareBuffers;
    PrevisualizationSplats mSplats;
    std::atomic<std::int64_t> mPathsStarted{0};
    double mTracingMs = 0.;
    double mTreeMs = 0.;
};

} // namespace Tessra
