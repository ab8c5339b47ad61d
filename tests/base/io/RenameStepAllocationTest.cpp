#include "base/io/StagedFiles.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace {

// While set, the allocations of the process are counted, those made on a thread that has the stop
// signals blocked apart: a step that no stop divides blocks them on its thread.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gAllocationsWithStopsBlocked{0};

bool stopsBlockedHere() noexcept {
    sigset_t blocked;
    return ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGTERM) == 1;
}

} // namespace

// The program's allocations, counted while the test asks.
void* operator new(std::size_t const size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        ++gAllocations;
        if (stopsBlockedHere()) {
            ++gAllocationsWithStopsBlocked;
        }
    }
    if (void* const memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* const memory) noexcept {
    std::free(memory);
}

void operator delete(void* const memory, std::size_t) noexcept {
    std::free(memory);
}

namespace Tessra {
namespace {

// A set's commit allocates what it needs before its renames: the step in which no stop divides
// them, and in which a stop signal's handler may wait for it, allocates nothing. Long names, which
// no string holds without allocating, in two folders, the file that names the others last.
TEST(RenameStepAllocationTest, TheRenamesOfASetAllocateNothing) {
    Testing::TemporaryFolder folder("tessra-rename-step");
    std::filesystem::create_directory(folder.path() / "a folder of the set with a long name");
    Io::StagedFiles files;
    for (char const* const name : {"the first target of the set with a long name.txt",
                                   "a folder of the set with a long name/the second target.txt"}) {
        files.write(folder.filePath(name), [](Io::OutputFile file) { Testing::writeText(std::move(file), "new"); });
    }
    Testing::writeText(
        files.stage(folder.filePath("the scene that names the others.scn"), Io::StagedFiles::Order::LAST), "scene");
    gCounting = true;
    files.commit();
    gCounting = false;
    EXPECT_GT(gAllocations.load(), 0) << "the count sees the commit's allocations";
    EXPECT_EQ(gAllocationsWithStopsBlocked.load(), 0);
    EXPECT_EQ(Testing::readFile(folder.path() / "a folder of the set with a long name/the second target.txt"), "new");
    EXPECT_EQ(Testing::readFile(folder.path() / "the scene that names the others.scn"), "scene");
}

} // namespace
} // namespace Tessra
