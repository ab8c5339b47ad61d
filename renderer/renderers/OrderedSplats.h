#pragma once

#include "base/common/Object.h"
#include "renderer/renderers/Splatting.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Tessra {

class Film;

// The splats of a particle-tracer run added to the splatting plane in the order of the run's
// paths, so that every pixel sums its splats in the same order whatever the number of workers and
// their timing. Each worker holds back the splats of the chunk it traces (a Holder) and hands them
// over when it moves on to another chunk; a chunk is added once every chunk before it is in, by
// whichever worker handed over last, one worker at a time. flush adds what a stopped run left
// waiting behind a chunk that never came.
//
// A chunk's light paths are counted in the film (Film::countSplatPaths) when its splats are added,
// by the same worker under the same hold of the accumulation gate: a band's dump and clear on a
// slave, which hold the gate exclusively, never take splats without the paths that made them, nor
// paths whose splats are still to come.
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
        // One more light path of the chunk held (there must be one); it is counted with the
        // chunk's splats.
        void countPath() noexcept { ++mPaths; }
        // Hands the chunk held over and stops holding.
        void finish();

    private:
        OrderedSplats& mOwner;
        std::int64_t mChunk = -1;
        std::vector<Splatting::Splat> mSplats;
        std::int64_t mPaths = 0;
    };

    explicit OrderedSplats(Film& film) noexcept : mFilm(film) {}

    // Takes the splats of a chunk (possibly none) and the light paths it traced; adds it and every
    // chunk waiting after it when it is the next in order. Thread-safe.
    void handOver(std::int64_t chunk, std::vector<Splatting::Splat>&& splats, std::int64_t paths);

    // Adds every chunk still waiting, in chunk order. Called once the run's workers are done.
    void flush();

private:
    // A chunk handed over: its splats and its light paths.
    struct Chunk {
        std::vector<Splatting::Splat> splats;
        std::int64_t paths = 0;
    };

    // Adds waiting chunks in order for as long as the next one is there; the caller is the adder.
    void addInOrder();
    // Adds the chunk's splats and counts its paths.
    void add(Chunk const& chunk);

    Film& mFilm;
    std::mutex mMutex;
    // Chunks handed over before their turn.
    std::map<std::int64_t, Chunk> mWaiting;
    // The chunk whose turn it is, and whether a worker is adding chunks now.
    std::int64_t mNext = 0;
    bool mAdding = false;
};

} // namespace Tessra
