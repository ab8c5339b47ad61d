/*
 * Wraps the system calls for the calling thread's name, id, yielding and sleep, and counts the
 * processors in its affinity mask. The id read while the library's globals are initialised marks
 * the main thread, and isMainThread compares the caller's id with it. Besides that id, the last
 * good processor count is the state kept between calls.
 */
#include "base/thread/ThreadUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace Tessra {

std::uint64_t const MAIN_THREAD_ID = Utils::getThreadId();

namespace Utils {

namespace {

constexpr std::size_t KERNEL_NAME_BYTES = 15;

bool isUtf8Continuation(char const byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

void setThreadName(String const& name) {
    auto const native = String::toNative(name);
    char const* const text = native.cStr();
    char buffer[KERNEL_NAME_BYTES + 1] = {};
    std::size_t length = 0;
    while (length < KERNEL_NAME_BYTES && text[length] != '\0') {
        ++length;
    }
    // text[length] is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: 14 ASCII letters followed by a two-byte character keep 14 bytes.
    if (text[length] != '\0') {
        while (length > 0 && isUtf8Continuation(text[length])) {
            --length;
        }
    }
    std::copy(text, text + length, buffer);
    pthread_setname_np(pthread_self(), buffer);
}

int getLogicalProcessorCount() {
    static std::atomic<int> remembered{-1};
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        int const count = CPU_COUNT(&mask);
        if (count > 0) {
            remembered.store(count, std::memory_order_relaxed);
        }
    }
    return remembered.load(std::memory_order_relaxed);
}

void assignThreadsToProcessors(Stack<Handle<pthread_t>, HeapAllocator, int> const&) {}

std::uint64_t getThreadId() {
    return static_cast<std::uint64_t>(gettid());
}

bool isMainThread() {
    return getThreadId() == MAIN_THREAD_ID;
}

void yield() {
    sched_yield();
}

void sleep(long long const ms) {
    if (ms <= 0) {
        return;
    }
    // The largest count whose product with 1000000 still fits in 64 signed bits; longer sleeps are
    // capped instead of overflowing.
    constexpr long long LONGEST_MS = 9223372036854LL;
    auto const duration = ms > LONGEST_MS ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds(ms * 1000000LL);
    std::this_thread::sleep_for(duration);
}

} // namespace Utils
} // namespace Tessra
