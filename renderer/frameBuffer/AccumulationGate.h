#pragma once

#include "base/thread/ReadWriteLock.h"

namespace Tessra {

// Keeps merges of outside results apart from the samples that render workers add: workers hold it
// shared for one chunk of pixel visits (never per sample), a merge holds it exclusively while it
// updates pixels. Otherwise a merged and a rendered sample on one pixel would lose one of the two.
// A waiting merge goes before new shared holders (the lock prefers writers), so a busy render
// cannot starve it. Meets the standard Lockable and SharedLockable requirements; not recursive.
class AccumulationGate : public ReadWriteLock {};

} // namespace Tessra
