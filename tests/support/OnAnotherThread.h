#pragma once

#include <future>
#include <type_traits>

namespace Tessra::Testing {

// Calls `function` on a thread of its own and returns its result once that thread has ended: for
// a reading that the calling thread may not take itself, such as a try of a lock it holds.
template <typename Function>
std::invoke_result_t<Function const&> onAnotherThread(Function const& function) {
    return std::async(std::launch::async, function).get();
}

} // namespace Tessra::Testing
