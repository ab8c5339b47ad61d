#include "renderer/gi/photonMap/PhotonBufferArena.h"

#include "base/system/HugePages.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Tessra {

PhotonBufferArena::~PhotonBufferArena() {
    for (void* const block : mBlocks) {
        std::free(block);
    }
}

Particle* PhotonBufferArena::allocate(std::size_t const count) {
    // Whole photons keep every buffer at a multiple of the photons' 64-byte alignment.
    std::size_t const bytes = count * sizeof(Particle);
    std::lock_guard<std::mutex> const lock(mMutex);
    if (bytes > std::size_t(mEnd - mNext)) {
        // A new block, starting at a huge page; the rest of the last one stays unused.
        std::size_t const size =
            (std::max(bytes, BLOCK_BYTES) + Detail::HUGE_PAGE_BYTES - 1) / Detail::HUGE_PAGE_BYTES * Detail::HUGE_PAGE_BYTES;
        mBlocks.reserve(mBlocks.size() + 1);
        void* const block = std::aligned_alloc(Detail::HUGE_PAGE_BYTES, size);
        if (!block) {
            throw std::bad_alloc();
        }
        mBlocks.push_back(block);
        Detail::adviseHugePages(block, size);
        mNext = static_cast<std::byte*>(block);
        mEnd = mNext + size;
    }
    auto* const photons = reinterpret_cast<Particle*>(mNext);
    mNext += bytes;
    return photons;
}

} // namespace Tessra
