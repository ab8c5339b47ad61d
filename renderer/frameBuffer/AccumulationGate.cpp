/*
 * Grants shared and exclusive holds of a gate by pairing its lock with a per-thread list of hold
 * records. A constructor first searches the list for this gate, then throws, nests or takes the
 * lock, and links its record last; the destructor unlinks the record and releases the lock if that
 * hold took it. The list is thread-local and needs no lock of its own, while the count of waiting
 * holds is shared between threads.
 */
#include "renderer/frameBuffer/AccumulationGate.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/thread/ThreadUtils.h"

#include <pthread.h>

namespace Tessra {

namespace {

// The kernel keeps a thread's name in 16 bytes with its end.
constexpr int THREAD_NAME_BYTES = 16;

// "'<name>' (thread <id>)", or the id alone for a thread without a name.
String threadLabel() {
    char name[THREAD_NAME_BYTES] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    String const id = String("thread ") + toStr(std::int64_t(Utils::getThreadId()));
    return name[0] == 0 ? id : String("'") + String::fromUtf8(name) + "' (" + id + ")";
}

} // namespace

thread_local AccumulationGate::HoldRecord* AccumulationGate::tNewestHold __attribute__((tls_model("initial-exec"))) =
    nullptr;

AccumulationGate::SharedHold::SharedHold(AccumulationGate const& gate) {
    mRecord.gate = &gate;
    if (HoldRecord const* const held = gate.heldByThisThread()) {
        if (held->exclusive) {
            gate.refuseSelfWait("shared", *held);
        }
        mRecord.nested = true;
    } else {
        gate.takeLock(&ReadWriteLock::lock_shared);
    }
    // Linked last: when the refusal above throws, no destructor runs, and the list must not keep a
    // pointer to the dead record.
    push(mRecord);
}

AccumulationGate::SharedHold::~SharedHold() {
    pop(mRecord);
    if (!mRecord.nested) {
        mRecord.gate->mLock.unlock_shared();
    }
}

AccumulationGate::ExclusiveHold::ExclusiveHold(AccumulationGate& gate) {
    mRecord.gate = &gate;
    mRecord.exclusive = true;
    if (HoldRecord const* const held = gate.heldByThisThread()) {
        gate.refuseSelfWait("exclusive", *held);
    }
    gate.takeLock(&ReadWriteLock::lock);
    push(mRecord);
}

AccumulationGate::ExclusiveHold::~ExclusiveHold() {
    pop(mRecord);
    mRecord.gate->mLock.unlock();
}

void AccumulationGate::takeLock(void (ReadWriteLock::*const mode)()) const {
    mWaiting.fetch_add(1, std::memory_order_release);
    (mLock.*mode)();
    // Relaxed is enough here: as a read-modify-write this continues the release sequence of
    // earlier increments, so an acquiring reader of the lowered count still synchronises with
    // them.
    mWaiting.fetch_sub(1, std::memory_order_relaxed);
}

bool AccumulationGate::admitsNewSharedHold() const {
    if (!mLock.try_lock_shared()) {
        return false;
    }
    mLock.unlock_shared();
    return true;
}

AccumulationGate::HoldRecord const* AccumulationGate::heldByThisThread() const noexcept {
    // The first match is enough: the constructors refuse mixed holds, so a thread's holds of one
    // gate are either all shared or a single exclusive one.
    for (HoldRecord const* hold = tNewestHold; hold; hold = hold->outer) {
        if (hold->gate == this) {
            return hold;
        }
    }
    return nullptr;
}

void AccumulationGate::refuseSelfWait(char const* const wanted, HoldRecord const& held) const {
    throw Exception(String("The frame buffer's accumulation gate is taken ") + wanted + " by " + threadLabel() +
                    ", which holds it " + (held.exclusive ? "exclusively" : "shared") +
                    " already: it would wait for itself for ever");
}

void AccumulationGate::push(HoldRecord& record) noexcept {
    record.outer = tNewestHold;
    tNewestHold = &record;
}

void AccumulationGate::pop(HoldRecord& record) noexcept {
    // Scoped holds end newest first; the list is searched all the same.
    HoldRecord** link = &tNewestHold;
    // Walking the links rather than the records lets one assignment remove the head or a later
    // record; an unlisted record changes nothing.
    while (*link && *link != &record) {
        link = &(*link)->outer;
    }
    if (*link) {
        *link = record.outer;
    }
}

} // namespace Tessra
