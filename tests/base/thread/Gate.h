#pragma once

#include <condition_variable>
#include <mutex>

namespace Tessra::Testing {

// A one-way gate that threads and tasks wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mCondition.notify_all();
    }
    void pass() const {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return mOpen; });
    }

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mCondition;
    bool mOpen = false;
};

} // namespace Tessra::Testing
