#include "renderer/renderers/OrderedSplats.h"

#include "renderer/frameBuffer/FrameBuffer.h"

#include <exception>
#include <utility>

namespace Tessra {

OrderedSplats::Holder::~Holder() {
    Splatting::tHeld = nullptr;
    if (std::uncaught_exceptions() == 0) {
        finish();
    }
}

void OrderedSplats::Holder::enter(std::int64_t const chunk) {
    finish();
    mChunk = chunk;
    Splatting::tHeld = &mSplats;
}

void OrderedSplats::Holder::finish() {
    Splatting::tHeld = nullptr;
    if (mChunk >= 0) {
        mOwner.handOver(mChunk, std::move(mSplats));
        mSplats.clear();
        mChunk = -1;
    }
}

void OrderedSplats::handOver(std::int64_t const chunk, std::vector<Splatting::Splat>&& splats) {
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        mWaiting.emplace(chunk, std::move(splats));
        // Another worker adds it, should its turn come while that one is at work.
        if (mAdding) {
            return;
        }
        mAdding = true;
    }
    addInOrder();
}

void OrderedSplats::addInOrder() {
    for (;;) {
        std::vector<Splatting::Splat> splats;
        {
            std::lock_guard<std::mutex> const lock(mMutex);
            auto const next = mWaiting.find(mNext);
            if (next == mWaiting.end()) {
                mAdding = false;
                return;
            }
            splats = std::move(next->second);
            mWaiting.erase(next);
            ++mNext;
        }
        for (Splatting::Splat const& splat : splats) {
            mFrameBuffer.addSplat(splat.offset, splat.color);
        }
    }
}

void OrderedSplats::flush() {
    std::lock_guard<std::mutex> const lock(mMutex);
    for (auto& [chunk, splats] : mWaiting) {
        for (Splatting::Splat const& splat : splats) {
            mFrameBuffer.addSplat(splat.offset, splat.color);
        }
        mNext = chunk + 1;
    }
    mWaiting.clear();
}

} // namespace Tessra
