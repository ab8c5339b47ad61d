#pragma once

#include <sys/resource.h>
#include <time.h>

namespace Tessra::Bench {

// The CPU time and the voluntary context switches of the whole process. Over a parallel section
// they tell a loaded machine from a serialising lock: CPU seconds per wall second well below the
// worker count with few voluntary switches means the workers were runnable but preempted; many
// switches mean they slept on a lock. Work per CPU second that holds from one worker to n shows
// that the workers did not slow each other down, whatever the load.
struct CpuUse {
    double seconds = 0.;
    long voluntarySwitches = 0;

    static CpuUse now() noexcept {
        CpuUse use;
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        use.seconds = double(cpu.tv_sec) + 1e-9 * double(cpu.tv_nsec);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        use.voluntarySwitches = usage.ru_nvcsw;
        return use;
    }

    CpuUse operator-(CpuUse const& earlier) const noexcept {
        return CpuUse{seconds - earlier.seconds, voluntarySwitches - earlier.voluntarySwitches};
    }
    CpuUse& operator+=(CpuUse const& more) noexcept {
        seconds += more.seconds;
        voluntarySwitches += more.voluntarySwitches;
        return *this;
    }
};

} // namespace Tessra::Bench
