#include "base/thread/Scheduler.h"
#include "base/thread/ThreadUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Tessra {
namespace {

// Fifteen bytes: the longest name the kernel keeps for a thread.
constexpr char const* PROBE_NAME = "TessraNiceProbe";
constexpr int LEAST_URGENT_NICE = 19;
constexpr int MOST_URGENT_NICE = -20;

std::string firstLine(std::string const& path) {
    std::ifstream stream(path);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The nice value of every thread of this process that carries `name`, from the kernel's own
// record: in /proc/self/task/<tid>/stat the nice value is the 19th field, the 17th after the
// parenthesised name (which may hold spaces).
std::vector<int> niceValuesOfThreadsNamed(std::string const& name) {
    std::vector<int> values;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        ADD_FAILURE() << "/proc/self/task cannot be read";
        return values;
    }
    while (dirent const* const entry = ::readdir(tasks)) {
        std::string const folder = std::string("/proc/self/task/") + entry->d_name;
        if (entry->d_name[0] == '.' || firstLine(folder + "/comm") != name) {
            continue;
        }
        std::string const stat = firstLine(folder + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        for (int skipped = 0; skipped < 16; ++skipped) {
            fields >> field;
        }
        int nice = 0;
        fields >> nice;
        values.push_back(nice);
    }
    ::closedir(tasks);
    return values;
}

int processNice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
}

// The nice values of a new scheduler's `count` workers once all of them have started: a worker names
// itself first thing on its thread, so one that has not run yet still carries the program's name.
std::vector<int> niceValuesOfStartedWorkers(int const count) {
    constexpr auto START_ALLOWANCE = std::chrono::seconds(10);
    auto const deadline = std::chrono::steady_clock::now() + START_ALLOWANCE;
    std::vector<int> values = niceValuesOfThreadsNamed(PROBE_NAME);
    while (values.size() < static_cast<std::size_t>(count) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        values = niceValuesOfThreadsNamed(PROBE_NAME);
    }
    return values;
}

// Whether a thread of this process may take a more urgent nice value than the process's own: root
// may, an ordinary user only within its nice limit. Asked on a thread of its own, which then ends.
bool mayRaisePriority() {
    int const process = processNice();
    bool allowed = false;
    std::thread probe([&] {
        auto const tid = static_cast<id_t>(::syscall(SYS_gettid));
        allowed = process > MOST_URGENT_NICE && ::setpriority(PRIO_PROCESS, tid, process - 1) == 0;
    });
    probe.join();
    return allowed;
}

// Every level on fresh workers, which start at the process's own nice value. Below normal the
// workers yield to the process's other threads (Low gives the least urgent value); above normal
// they take precedence where the system lets this process raise priority, and otherwise keep the
// process's value and report the refusal.
TEST(SchedulerNiceTest, EachLevelGivesEveryWorkerItsNiceValue) {
    int const process = processNice();
    bool const mayRaise = mayRaisePriority();
    int const workers = std::max(Utils::getLogicalProcessorCount(), 1);
    struct Case {
        Scheduler::WorkerThreadPriority level;
        bool lower;   // less urgent than the process
        bool higher;  // more urgent than the process (only where allowed)
    };
    Case const cases[] = {
        {Scheduler::WORKER_PRIORITY_LOW, true, false},
        {Scheduler::WORKER_PRIORITY_BELOW_NORMAL, true, false},
        {Scheduler::WORKER_PRIORITY_NORMAL, false, false},
        {Scheduler::WORKER_PRIORITY_ABOVE_NORMAL, false, true},
        {Scheduler::WORKER_PRIORITY_HIGH, false, true},
    };
    int lowNice = 0;
    int highNice = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.level);
        Scheduler scheduler(PROBE_NAME, Scheduler::WORKER_PRIORITY_NORMAL);
        bool const granted = scheduler.setWorkerThreadsPriority(c.level);
        EXPECT_EQ(granted, !c.higher || mayRaise);
        std::vector<int> const values = niceValuesOfStartedWorkers(workers);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(workers));
        for (int const nice : values) {
            EXPECT_EQ(nice, values[0]) << "every worker of a scheduler has the same value";
        }
        int const nice = values[0];
        if (c.lower && process < LEAST_URGENT_NICE) {
            EXPECT_GT(nice, process);
        } else if (c.higher && mayRaise) {
            EXPECT_LT(nice, process);
        } else {
            EXPECT_EQ(nice, process);
        }
        if (c.level == Scheduler::WORKER_PRIORITY_LOW) {
            lowNice = nice;
        } else if (c.level == Scheduler::WORKER_PRIORITY_BELOW_NORMAL) {
            EXPECT_LE(nice, lowNice) << "below normal is no less urgent than low";
        } else if (c.level == Scheduler::WORKER_PRIORITY_ABOVE_NORMAL) {
            highNice = nice;
        } else if (c.level == Scheduler::WORKER_PRIORITY_HIGH) {
            EXPECT_LE(nice, highNice) << "high is at least as urgent as above normal";
        }
    }
    EXPECT_EQ(lowNice, LEAST_URGENT_NICE);
    // The calling thread and the process keep their own value throughout.
    EXPECT_EQ(processNice(), process);
}

// A level applied in the constructor reaches the workers as well, and the level stays recorded.
TEST(SchedulerNiceTest, TheConstructorsLevelReachesTheWorkers) {
    int const process = processNice();
    Scheduler scheduler(PROBE_NAME, Scheduler::WORKER_PRIORITY_LOW);
    EXPECT_EQ(scheduler.workerThreadsPriority(), Scheduler::WORKER_PRIORITY_LOW);
    for (int const nice : niceValuesOfThreadsNamed(PROBE_NAME)) {
        EXPECT_EQ(nice, LEAST_URGENT_NICE);
    }
    // Back to normal: allowed where the process may raise its threads' priority.
    bool const mayRaise = mayRaisePriority() || process == LEAST_URGENT_NICE;
    EXPECT_EQ(scheduler.setWorkerThreadsPriority(Scheduler::WORKER_PRIORITY_NORMAL), mayRaise);
    for (int const nice : niceValuesOfThreadsNamed(PROBE_NAME)) {
        EXPECT_EQ(nice, mayRaise ? process : LEAST_URGENT_NICE);
    }
}

} // namespace
} // namespace Tessra
