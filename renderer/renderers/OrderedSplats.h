#pragma once

#include "base/common/Object.h"
#include "renderer/renderers/Splatting.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Tessra {

class FrameBuffer;

// The splats of a particle-tracer run added to the splatting plane in the order of the run's
// paths, so that every pixel sums its splats in the same order whatever the number of workers and
// their timing. Each worker holds back the splats of the chunk it traces (a Holder) and hands them
// over when it moves on to another chunk; a chunk is added once every chunk before it is in, by
// whichever worker handed over last, one worker at a time. flush adds what a stopped run left
// waiting behind a chunk that never came.
class OrderedSplats : public Noncopyable {
public:
    // One worker's hold on its splats: Splatting::add on the worker's thread keeps them back while
    // the holder holds. Used on the thread that made it only.
    class Holder : public Noncopyable {
    public:
        explicit Holder(OrderedSplats& owner) noexcept : mOwner(owner) {}
        // Hands the chunk held over, unless an exception unwinds the worker (its splats are
        // dropped then), and stops holding.
        ~Holder();

        // Hands the chunk held so far over, then holds the splats of chunk `chunk`.
        void enter(std::int64_t chunk);
        // Hands the chunk held over and stops holding.
        void finish();

    private:
        OrderedSplats& mOwner;
        std::int64_t mChunk = -1;
        std::vector<Splatting::Splat> mSplats;
    };

    explicit OrderedSplats(FrameBuffer& frameBuffer) noexcept : mFrameBuffer(frameBuffer) {}

    // Takes the splats of a chunk (possibly none); adds it and every chunk waiting after it when it
    // is the next in order. Thread-safe.
    void handOver(std::int64_t chunk, std::vector<Splatting::Splat>&& splats);

    // Adds every chunk still waiting, in chunk order. Called once the run's workers are done.
    void flush();

private:
    // Adds waiting chunks in order for as long as the next one is there; the caller is the adder.
    void addInOrder();

    FrameBuffer& mFrameBuffer;
    std::mutex mMutex;
    // Chunks handed over before their turn.
    std::map<std::int64_t, std::vector<Splatting::Splat>> mWaiting;
    // The chunk whose turn it is, and whether a worker is adding chunks now.
    std::int64_t mNext = 0;
    bool mAdding = false;
};

} // namespace Tessra
