#include "renderer/gi/irradianceCache/IcSampleBoard.h"

#include "base/common/ScopeGuard.h"

#include <exception>

namespace Tessra {

namespace {

constexpr int COUNT_SHIFT = 32;
constexpr std::uint64_t NEXT_MASK = 0xFFFFFFFFull;

std::int32_t countOf(std::uint64_t const ticket) noexcept {
    return std::int32_t(ticket >> COUNT_SHIFT);
}

} // namespace

IcSampleBoard::IcSampleBoard(int const places)
    : mPlaceCount(places > 0 ? places : 0), mPlaces(std::make_unique<Place[]>(std::size_t(mPlaceCount))) {}

void IcSampleBoard::run(Batch& batch, std::int32_t const count, int const threadIndex) {
    if (count <= 0) {
        return;
    }
    if (threadIndex < 0 || threadIndex >= mPlaceCount) {
        for (std::int32_t item = 0; item < count; ++item) {
            batch.trace(item, threadIndex);
        }
        return;
    }
    Place& place = mPlaces[std::size_t(threadIndex)];
    // Step 1: the batch goes up with all its items to hand out. Every item of the place's last
    // run was done, so no worker holds one; a worker that read the old ticket fails to take.
    place.batch.store(&batch, std::memory_order_relaxed);
    place.done.store(0, std::memory_order_relaxed);
    place.ticket.store(std::uint64_t(count) << COUNT_SHIFT, std::memory_order_release);
    announce();
    // Step 2: the owner traces items until none is left to hand out. After a failure it hands
    // out no more, so that the wait below ends.
    std::exception_ptr failure;
    std::int32_t item = 0;
    while (!failure && take(place, item)) {
        try {
            traceItem(place, item, threadIndex);
        } catch (...) {
            failure = std::current_exception();
            std::uint64_t ticket = place.ticket.load(std::memory_order_acquire);
            while (!place.ticket.compare_exchange_weak(ticket, ticket | NEXT_MASK, std::memory_order_acq_rel)) {
            }
            std::uint64_t const handedOut = ticket & NEXT_MASK;
            place.done.fetch_add(std::int32_t(std::uint64_t(count) - handedOut), std::memory_order_acq_rel);
        }
    }
    // Step 3: it waits for the items that helpers still trace; the place then hands out nothing
    // until its next run.
    for (std::int32_t done = place.done.load(std::memory_order_acquire); done != count;
         done = place.done.load(std::memory_order_acquire)) {
        place.done.wait(done, std::memory_order_acquire);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void IcSampleBoard::startTracing() noexcept {
    mTracing.fetch_add(1, std::memory_order_acq_rel);
    announce();
}

void IcSampleBoard::stopTracing() noexcept {
    mTracing.fetch_sub(1, std::memory_order_acq_rel);
    announce();
}

bool IcSampleBoard::take(Place& place, std::int32_t& item) noexcept {
    std::uint64_t ticket = place.ticket.load(std::memory_order_acquire);
    while (std::int64_t(ticket & NEXT_MASK) < countOf(ticket)) {
        if (place.ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            item = std::int32_t(ticket & NEXT_MASK);
            return true;
        }
    }
    return false;
}

void IcSampleBoard::traceItem(Place& place, std::int32_t const item, int const threadIndex) {
    // The count goes up whatever the item does, so that its owner never waits for it in vain.
    ScopeGuard const counted([&place] {
        std::int32_t const done = place.done.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (done == countOf(place.ticket.load(std::memory_order_acquire))) {
            place.done.notify_one();
        }
    });
    place.batch.load(std::memory_order_relaxed)->trace(item, threadIndex);
}

bool IcSampleBoard::traceOne(int const threadIndex) {
    for (int i = 0; i < mPlaceCount; ++i) {
        Place& place = mPlaces[std::size_t(i)];
        std::int32_t item = 0;
        if (take(place, item)) {
            traceItem(place, item, threadIndex);
            return true;
        }
    }
    return false;
}

void IcSampleBoard::announce() noexcept {
    mVersion.fetch_add(1, std::memory_order_acq_rel);
    mVersion.notify_all();
}

} // namespace Tessra
