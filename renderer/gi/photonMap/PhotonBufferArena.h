#pragma once

#include "base/common/Object.h"
#include "renderer/gi/photonMap/Particle.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Tessra {

// The memory of a photon map's photon buffers: blocks of huge pages from which the buffers are
// cut one after another. A build's buffers are fresh memory that its workers write first; in
// 4 KiB pages each worker would take a page fault every 64 photons, and the workers queue for them.
// Nothing is given back before the arena ends (the map reuses its buffers from build to build).
//
// Threads: allocate from any number of workers at once.
class PhotonBufferArena : public Noncopyable {
public:
    PhotonBufferArena() = default;
    ~PhotonBufferArena();

    // Room for `count` photons, 64-byte aligned; valid until the arena ends. Throws std::bad_alloc.
    Particle* allocate(std::size_t count);

private:
    // Bytes of a block; a larger request gets a block of its own.
    static constexpr std::size_t BLOCK_BYTES = std::size_t(32) << 20;

    std::mutex mMutex;
    std::vector<void*> mBlocks;
    std::byte* mNext = nullptr;
    std::byte* mEnd = nullptr;
};

// The allocator of a photon buffer: from the arena it names, or from the heap when it names none
// (an empty buffer that never allocates).
struct PhotonBufferAllocator {
    using value_type = Particle;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    // Only for photons.
    template <typename U>
    struct rebind {
        static_assert(std::is_same_v<U, Particle>);
        using other = PhotonBufferAllocator;
    };

    PhotonBufferAllocator() noexcept = default;
    explicit PhotonBufferAllocator(PhotonBufferArena* const arena) noexcept : arena(arena) {}

    Particle* allocate(std::size_t const count) {
        return arena ? arena->allocate(count) : std::allocator<Particle>().allocate(count);
    }
    void deallocate(Particle* const photons, std::size_t const count) noexcept {
        if (!arena) {
            std::allocator<Particle>().deallocate(photons, count);
        }
    }
    friend bool operator==(PhotonBufferAllocator const& a, PhotonBufferAllocator const& b) noexcept {
        return a.arena == b.arena;
    }

    PhotonBufferArena* arena = nullptr;
};

// A worker's buffer of photons, and a piece handed over to the map.
using PhotonBuffer = std::vector<Particle, PhotonBufferAllocator>;

} // namespace Tessra
