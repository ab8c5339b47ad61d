#pragma once

#include <semaphore.h>

#include <cstddef>
#include <string>

namespace Tessra::Detail {

// The size of a named semaphore's file, as sem_open makes it.
constexpr std::size_t SEMAPHORE_SIZE = sizeof(sem_t);

// Judges the bytes of a file that should hold a semaphore shared between processes, as this
// system's C library lays one out and as sem_open writes it: empty when they are a semaphore that
// the library's operations take without fault and whose post wakes waiters in other processes
// (not a file of zeros), or else what is wrong with them.
std::string semaphoreContentFault(unsigned char const (&bytes)[SEMAPHORE_SIZE]);

} // namespace Tessra::Detail
