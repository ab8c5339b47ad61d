#pragma once

#include "base/common/Stack.h"
#include "base/common/Handle.h"
#include "base/string/String.h"

#include <cstdint>
#include <pthread.h>

namespace Tessra {

// The id (Utils::getThreadId) of the thread that loaded the base library.
extern std::uint64_t const MAIN_THREAD_ID;

namespace Utils {

// Names the calling thread. The kernel keeps at most 15 bytes of a name, so a longer one is cut
// there, never inside a multi-byte character.
void setThreadName(String const& name);

// The number of logical processors this process may run on. The last successful read is
// remembered and returned when a later read fails; -1 when no read has succeeded yet.
int getLogicalProcessorCount();

// Binds threads to processors; the system's own placement is kept on this platform.
void assignThreadsToProcessors(Stack<Handle<pthread_t>, HeapAllocator, int> const& threads);

// The system-wide id of the calling thread.
std::uint64_t getThreadId();
bool isMainThread();

void yield();

// Sleeps the calling thread; returns at once for 0 or less.
void sleep(long long ms);

} // namespace Utils
} // namespace Tessra
