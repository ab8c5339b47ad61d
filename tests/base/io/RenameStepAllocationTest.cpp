#include "base/io/StagedFiles.h"
#include "tests/support/OutputFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <utility>

namespace {

// While set, the allocations of the process are counted, those made on a thread that has the stop
// signals blocked apart: a step that no stop divides blocks them on its thread.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gAllocationsWithStopsBlocked{0};
// While not negative, how many allocations may still be made before one fails; the one that fails
// sets it back to -1, so that only it fails.
std::atomic<long> gAllocationsBeforeFailure{-1};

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
    long const allowed = gAllocationsBeforeFailure.load();
    if (allowed == 0) {
        gAllocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allowed > 0) {
        --gAllocationsBeforeFailure;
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

// The descriptors the process has open.
std::size_t openDescriptors() {
    return std::size_t(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// An allocation that fails at any point while a set makes its folders (a path, then folders of its
// own) fails the making: the folders made until then go with the set, and no descriptor stays open.
TEST(RenameStepAllocationTest, AnAllocationThatFailsWhileASetMakesItsFoldersLeavesNothing) {
    Testing::TemporaryFolder folder("tessra-made-folders-allocation");
    FilePath const path = folder.filePath("path/to");
    FilePath const own(String("own/inner"));
    // Far more allocations than the making takes.
    constexpr long MOST_ALLOCATIONS = 10000;
    long failures = 0;
    for (long allowed = 0; allowed < MOST_ALLOCATIONS; ++allowed) {
        SCOPED_TRACE(allowed);
        std::size_t const descriptors = openDescriptors();
        bool made = false;
        bool failed = false;
        {
            Io::StagedFiles files;
            Io::HeldFolder held;
            gAllocationsBeforeFailure = allowed;
            try {
                made = files.makeFolders(path, own, held);
            } catch (std::bad_alloc const&) {
                failed = true;
            }
            gAllocationsBeforeFailure = -1;
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        EXPECT_EQ(openDescriptors(), descriptors);
        if (!failed) {
            EXPECT_TRUE(made);
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

} // namespace
} // namespace Tessra
