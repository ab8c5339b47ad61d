// Forced in front of every source unit of the project: the first thing a unit's static
// initialisation does is to make sure the processor has the instructions the build relies on.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace Tessra::Detail {

// Kept free of anything the compiler could turn into SSE 4.1 code.
inline bool checkProcessorOnLoad() noexcept {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1")) {
        std::fputs("Application error\nYour processor doesn't support required features (SSE 4.1).\n", stderr);
        std::exit(1);
    }
    return true;
}

} // namespace Tessra::Detail

namespace {
[[maybe_unused]] const bool gProcessorChecked = Tessra::Detail::checkProcessorOnLoad();
} // namespace
