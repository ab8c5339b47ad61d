#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/thread/Lock.h"

#include <mutex>

#include <utility>

namespace Tessra {

// An observer list of one call signature. The list never owns a callback: subscribers keep the
// shared pointer to their Function and unsubscribe by dropping it. Slots of callbacks that are
// gone stay in place until add() reuses them, so the count never shrinks.
// Adds and calls of one list must not overlap; a subscriber may drop its callback on any thread.
template <typename Sig>
class CallbackList;

template <typename... Args>
class CallbackList<void(Args...)> {
public:
    using Callback = Function<void(Args...)>;

    // Subscribes; subscribing one callback twice makes every call invoke it twice.
    void add(WeakPtr<Callback> callback) {
        for (int i = 0; i < mSlots.size(); ++i) {
            if (isFree(mSlots[i])) {
                mSlots[i] = std::move(callback);
                return;
            }
        }
        mSlots.push(std::move(callback));
    }

    // Calls every live callback with the arguments. Callbacks appended during the call are first
    // called by the next one; an exception of a callback ends the call and reaches the caller.
    void operator()(Args... args) const {
        int const count = mSlots.size();
        for (int i = 0; i < count; ++i) {
            if (!mSlots[i].getControlBlock()) {
                continue;
            }
            WeakPtr<Callback> const slot = mSlots[i];
            if (SharedPtr<Callback> const callback = slot.lock()) {
                (*callback)(args...);
            }
        }
    }

    int size() const noexcept { return mSlots.size(); }

private:
    static bool isFree(WeakPtr<Callback> const& slot) noexcept {
        return slot.expired() || !slot.lock();
    }

    Stack<WeakPtr<Callback>> mSlots;
};

// A CallbackList whose adds and calls may come from different threads: both take the list's
// lock, so a call never sees a half-made add. The lock is held while the callbacks run, so a
// callback must be short and must neither add to nor call the same list.
template <typename Sig>
class LockedCallbackList;

template <typename... Args>
class LockedCallbackList<void(Args...)> {
public:
    using Callback = typename CallbackList<void(Args...)>::Callback;

    void add(WeakPtr<Callback> callback) {
        std::lock_guard<SimpleLock> const guard(mLock);
        mList.add(std::move(callback));
    }

    void operator()(Args... args) const {
        std::lock_guard<SimpleLock> const guard(mLock);
        mList(args...);
    }

    int size() const {
        std::lock_guard<SimpleLock> const guard(mLock);
        return mList.size();
    }

private:
    mutable SimpleLock mLock;
    CallbackList<void(Args...)> mList;
};

} // namespace Tessra
