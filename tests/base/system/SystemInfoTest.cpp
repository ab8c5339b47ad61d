/*
 * Checks the decoding of processor caches, the counting of packages and cores, and the texts that
 * describe the machine. The decoding tests run against made-up input: a fake cpuid function that
 * answers from a global table, a folder tree shaped like the kernel's processor folders, and
 * literal os-release texts. Other tests ask the real machine, where the exact answers are not
 * known beforehand, so they check ranges, order and agreement with a second source.
 */
#include "base/system/SystemInfo.h"
#include "base/thread/ThreadUtils.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Tessra;
using Detail::CpuidRegisters;

namespace {

// A processor described by a table: the highest standard leaf and the leaf-4 sub-leaves.
struct FakeProcessor {
    std::uint32_t highestLeaf = 0;
    std::vector<CpuidRegisters> caches;
};

// Global because fakeCpuid gets nothing but the two leaf numbers. The values stay from one test to
// the next, so a test that uses it has to set both fields first.
FakeProcessor gFake;

CpuidRegisters fakeCpuid(std::uint32_t const leaf, std::uint32_t const subLeaf) {
    if (leaf == 0) {
        return {gFake.highestLeaf, 0, 0, 0};
    }
    // A sub-leaf past the end of the table falls through to four zeros. Its cache type is then 0,
    // which is how cpuid marks the end of the list.
    if (leaf == 4 && subLeaf < gFake.caches.size()) {
        return gFake.caches[subLeaf];
    }
    return {0, 0, 0, 0};
}

// EAX/EBX/ECX/EDX of one leaf-4 sub-leaf.
CpuidRegisters cacheLeaf(std::uint32_t type, std::uint32_t level, bool fullyAssociative, std::uint32_t ways,
                         std::uint32_t partitions, std::uint32_t lineSize, std::uint32_t sets, bool wbinvd) {
    // The size fields hold the value minus one, so none of the counts may be 0. For type 3, level
    // 2, fully associative, EAX is 3 + 0x40 + 0x200 = 0x243; 16 ways, 2 partitions and lines of
    // 128 bytes go into EBX as 15, 1 and 127.
    return {type | (level << 5) | (fullyAssociative ? 1u << 9 : 0u),
            (lineSize - 1) | ((partitions - 1) << 12) | ((ways - 1) << 22), sets - 1, wbinvd ? 1u : 0u};
}

String toString(std::string const& text) {
    return String(text.c_str());
}

} // namespace

TEST(SystemInfoTest, CacheDescriptorsAreDecodedFromLeafFour) {
    gFake.highestLeaf = 0x16;
    gFake.caches = {
        cacheLeaf(1, 1, false, 8, 1, 64, 64, false),
        cacheLeaf(3, 2, true, 16, 2, 128, 1024, true),
        cacheLeaf(2, 1, false, 8, 1, 64, 64, false),
    };
    Optional<ProcessorCacheDescriptor> const data = Detail::readProcessorCacheDescriptor(0, fakeCpuid);
    ASSERT_TRUE(data.hasValue());
    EXPECT_EQ(data.value().type, 1);
    EXPECT_EQ(data.value().level, 1);
    EXPECT_EQ(data.value().ways, 8);
    EXPECT_FALSE(data.value().writeBackInvalidateFlag);
    EXPECT_EQ(data.value().lineSize, 64);
    // 8 ways times 64 sets.
    EXPECT_EQ(data.value().waysTimesSets, 512);

    // Fully associative: no ways, but the associativity field still multiplies the sets; neither
    // line partitions nor line size are factored in.
    Optional<ProcessorCacheDescriptor> const unified = Detail::readProcessorCacheDescriptor(1, fakeCpuid);
    ASSERT_TRUE(unified.hasValue());
    EXPECT_EQ(unified.value().type, 3);
    EXPECT_EQ(unified.value().level, 2);
    EXPECT_EQ(unified.value().ways, 0);
    EXPECT_TRUE(unified.value().writeBackInvalidateFlag);
    EXPECT_EQ(unified.value().lineSize, 128);
    EXPECT_EQ(unified.value().waysTimesSets, 16 * 1024);

    // Three sub-leaves are listed, so index 3 is the first one past the end.
    EXPECT_FALSE(Detail::readProcessorCacheDescriptor(3, fakeCpuid).hasValue());
}

TEST(SystemInfoTest, CacheListStopsAtTheFirstGapAndIsSortedByLevel) {
    gFake.highestLeaf = 0xD;
    // The levels come as 3, 1, 2 so that the result shows the sorting. The all-zero entry ends the
    // list, so the valid entry after it must not be counted and three remain.
    gFake.caches = {
        cacheLeaf(3, 3, false, 16, 1, 64, 8192, false),
        cacheLeaf(1, 1, false, 8, 1, 64, 64, false),
        cacheLeaf(3, 2, false, 8, 1, 64, 1024, false),
        {0, 0, 0, 0},
        cacheLeaf(2, 1, false, 8, 1, 64, 64, false),
    };
    Array<ProcessorCacheDescriptor> const caches = Detail::readAllProcessorCacheDescriptors(fakeCpuid);
    ASSERT_EQ(caches.size(), 3);
    EXPECT_EQ(caches[0].level, 1);
    EXPECT_EQ(caches[1].level, 2);
    EXPECT_EQ(caches[2].level, 3);
}

TEST(SystemInfoTest, ProcessorsWithoutLeafFourOrEndlessLeavesAreBounded) {
    // The table does hold a valid sub-leaf, but leaf 0 reports 3 as the highest leaf. Nothing may
    // be read from leaf 4 then, whatever it would answer.
    gFake.highestLeaf = 3;
    gFake.caches = {cacheLeaf(1, 1, false, 8, 1, 64, 64, false)};
    EXPECT_EQ(Detail::readAllProcessorCacheDescriptors(fakeCpuid).size(), 0);
    for (int index : {0, 1, 5}) {
        EXPECT_FALSE(Detail::readProcessorCacheDescriptor(index, fakeCpuid).hasValue());
    }

    gFake.highestLeaf = 4;
    // No zero entry comes within the first 300 sub-leaves, so only the reader's own limit of 128
    // ends the list.
    gFake.caches.assign(300, cacheLeaf(3, 2, false, 4, 1, 64, 16, false));
    EXPECT_EQ(Detail::readAllProcessorCacheDescriptors(fakeCpuid).size(), 128);
}

TEST(SystemInfoTest, ThisProcessorsCachesAreSaneAndSorted) {
    Array<ProcessorCacheDescriptor> const caches = readAllProcessorCacheDescriptors();
    // An empty list passes too, as on a processor that offers no leaf 4.
    for (int i = 0; i < caches.size(); ++i) {
        EXPECT_GE(caches[i].type, 1);
        EXPECT_LE(caches[i].type, 3);
        EXPECT_GT(caches[i].lineSize, 0);
        if (i > 0) {
            EXPECT_LE(caches[i - 1].level, caches[i].level);
        }
    }
    // The machine that runs the tests must have SSE4.1.
    EXPECT_TRUE(supportsSse41());
}

TEST(SystemInfoTest, TopologyCountsDistinctPackagesAndCores) {
    Testing::TemporaryFolder const temporary("tessra-topology");
    std::filesystem::path const& root = temporary.path();
    // Two packages of two cores with two hardware threads each, plus entries that are no processor
    // and a processor that reports no topology.
    int cpu = 0;
    for (int package = 0; package < 2; ++package) {
        for (int core = 0; core < 2; ++core) {
            // The processor number runs on through all three loops, so package 1, core 0, thread 1
            // is cpu5. The core numbers start again at 0 in the second package: cores have to be
            // told apart by package and core together, which gives 4, while the core number alone
            // would give 2.
            for (int thread = 0; thread < 2; ++thread, ++cpu) {
                std::filesystem::path const topology = root / ("cpu" + std::to_string(cpu)) / "topology";
                std::filesystem::create_directories(topology);
                std::ofstream(topology / "physical_package_id") << package << "\n";
                std::ofstream(topology / "core_id") << core << "\n";
            }
        }
    }
    // If cpu8 were counted there would be 9 logical processors, and if cpufreq were, its number 9
    // would add a third package.
    std::filesystem::create_directories(root / "cpu8");
    std::filesystem::create_directories(root / "cpufreq" / "topology");
    std::ofstream(root / "cpufreq" / "topology" / "core_id") << 9 << "\n";
    std::ofstream(root / "cpufreq" / "topology" / "physical_package_id") << 9 << "\n";

    Optional<SystemProcessorInformation> const info = Detail::readProcessorTopology(root.string());
    ASSERT_TRUE(info.hasValue());
    EXPECT_EQ(info.value().packages, 2);
    EXPECT_EQ(info.value().physicalCores, 4);
    EXPECT_EQ(info.value().logicalCores, 8);

    EXPECT_FALSE(Detail::readProcessorTopology((root / "missing").string()).hasValue());
    // A folder that exists but holds no processor entries gives nothing, the same as a missing
    // one.
    EXPECT_FALSE(Detail::readProcessorTopology((root / "cpu8").string()).hasValue());
}

TEST(SystemInfoTest, ThisMachinesProcessorCountsAreSane) {
    SystemProcessorInformation const info = getSystemProcessorInformation();
    // Two separate functions report this number and have to agree.
    EXPECT_EQ(info.logicalCores, Utils::getLogicalProcessorCount());
    EXPECT_GE(info.packages, 1);
    EXPECT_GE(info.physicalCores, info.packages);
    EXPECT_GE(info.logicalCores, 1);
}

TEST(SystemInfoTest, OsNameComesFromOsRelease) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The result is NAME, a space and VERSION_ID, with quotes and backslash escapes taken away;
    // PRETTY_NAME plays no part. A missing name becomes Linux, and a missing version leaves the
    // space at the end.
    Case const cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12"},
        {"NAME=Fedora\nVERSION_ID=39\n", "Fedora 39"},
        {"NAME='Single Quoted'\nVERSION_ID='1.2'\n", "Single Quoted 1.2"},
        {"NAME=\"Say \\\"Hi\\\"\"\nVERSION_ID=\"3\"", "Say \"Hi\" 3"},
        {"NAME=\"Rolling\"\n", "Rolling "},
        {"VERSION_ID=\"7\"\n", "Linux 7"},
        {"", "Linux "},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Detail::osNameFromOsRelease(c.text), toString(c.expected)) << c.text;
    }
}

TEST(SystemInfoTest, MachineDescriptionsHaveValuesAndNeverTheOtherPlatformsFallback) {
    Expected<String, String> const os = getOsInfoString();
    ASSERT_TRUE(os.hasValue());
    EXPECT_FALSE(os.value().isEmpty());
    EXPECT_NE(os.value(), String("Mac OS X"));

    EXPECT_FALSE(getCpuInfo().isEmpty());

    // The zeroed array and the length of one less keep the name terminated even if gethostname
    // cuts it without adding a zero.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(getComputerName(), String(host));

    std::uint64_t const memory = getPhysicalMemorySize();
    // Bounds wide enough for a real machine: more than 64 MiB and less than 1 PiB. They would
    // catch a size given in the wrong unit.
    EXPECT_GT(memory, std::uint64_t(64) << 20);
    EXPECT_LT(memory, std::uint64_t(1) << 50);
}

TEST(SystemInfoTest, RunningProcessesIncludeThisProgram) {
    char self[4096] = {};
    ssize_t const length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    std::string const path(self, static_cast<std::size_t>(length));
    // The list is compared by bare program name, so only the part after the last slash is kept.
    String const name = toString(path.substr(path.find_last_of('/') + 1));

    Array<String> const processes = listRunningProcesses();
    bool found = false;
    for (String const& process : processes) {
        EXPECT_FALSE(process.isEmpty());
        found = found || process == name;
    }
    EXPECT_TRUE(found);
}
