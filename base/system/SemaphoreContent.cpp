#include "base/system/SemaphoreContent.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace Tessra::Detail {

namespace {

// The C library's semaphore of a 64-bit system with 64-bit atomic operations (x86-64): one word of
// the count in its low half and the number of blocked waiters in its high half, the flag its futex
// operations are made with, a word of padding, and the rest of sem_t, which sem_open leaves zero.
static_assert(sizeof(void*) == 8 && SEMAPHORE_SIZE == 32, "the layout below is the 64-bit one");
constexpr std::size_t COUNT_OFFSET = 0;
constexpr std::size_t SHARING_OFFSET = 8;
constexpr std::size_t ZERO_FROM = 12;
// The flag of a semaphore shared between processes: the library's futex operations combine it with
// their code into a shared operation; any other value but the private one below makes an invalid
// operation, which aborts the process that posts or waits.
constexpr std::uint32_t SHARED_BETWEEN_PROCESSES = 128;
// The flag of a semaphore of one process (sem_init without sharing, or a file of zeros): its futex
// operations are private ones, so a post never wakes a waiter blocked in another process.
constexpr std::uint32_t PRIVATE_TO_ONE_PROCESS = 0;

std::uint32_t wordAt(unsigned char const (&bytes)[SEMAPHORE_SIZE], std::size_t const offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof(word));
    return word;
}

} // namespace

std::string semaphoreContentFault(unsigned char const (&bytes)[SEMAPHORE_SIZE]) {
    std::uint32_t const sharing = wordAt(bytes, SHARING_OFFSET);
    if (sharing == PRIVATE_TO_ONE_PROCESS) {
        return "its sharing flag is 0, not " + std::to_string(SHARED_BETWEEN_PROCESSES) +
               ": a semaphore of one process, whose post wakes no waiter in another";
    }
    if (sharing != SHARED_BETWEEN_PROCESSES) {
        return "its sharing flag is " + std::to_string(sharing) + ", not " + std::to_string(SHARED_BETWEEN_PROCESSES);
    }
    std::uint32_t const count = wordAt(bytes, COUNT_OFFSET);
    if (count > static_cast<std::uint32_t>(SEM_VALUE_MAX)) {
        return "its count " + std::to_string(count) + " is above the largest, " + std::to_string(SEM_VALUE_MAX);
    }
    for (std::size_t offset = ZERO_FROM; offset < SEMAPHORE_SIZE; ++offset) {
        if (bytes[offset] != 0) {
            return "byte " + std::to_string(offset) + " is " + std::to_string(bytes[offset]) + ", not 0";
        }
    }
    return {};
}

} // namespace Tessra::Detail
