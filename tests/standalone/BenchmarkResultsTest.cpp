/*
 * Checks how benchmark iterations are collected and written out as the results text. Figures enter
 * through add(), or through addIteration(), which reads them from a report file in an owned
 * folder. Writing then produces the header, a block for each iteration, the average and the
 * median, which the tests read back from disk. The fixture supplies a temporary folder and a fixed
 * date and machine, so whole texts can be compared literally.
 */
#include "standalone/BenchmarkResults.h"

#include "base/common/Exception.h"
#include "base/io/OwnedFolder.h"
#include "base/string/StringUtils.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

namespace Tessra {
namespace {

// The time is in milliseconds. The pass count is the same throughout, as the expected texts don't
// show it.
BenchmarkStats iteration(std::int64_t const milliseconds, double const rays) {
    BenchmarkStats stats;
    stats.passes = 3;
    stats.renderTime = milliseconds;
    stats.raysPerSecond = rays;
    return stats;
}

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

class BenchmarkResultsTest : public ::testing::Test {
protected:
    FilePath path(std::string const& name) const { return FilePath(String::fromUtf8(mFolder.file(name).c_str())); }

    std::string written(BenchmarkResults const& results) {
        results.write(path("results.txt"), "2026-12-13 11:30:00", mMachine);
        return Testing::readFile(mFolder.file("results.txt"));
    }

    // The memory line follows from the byte count in mMachine: 17179869184 / (1024 * 1024) =
    // 16384.
    static constexpr char const* HEADER = "Tessra Benchmark Results\n"
                                          "\n"
                                          "2026-12-13 11:30:00\n"
                                          "render-node-7\n"
                                          "Debian GNU/Linux 12\n"
                                          "Some CPU @ 3.00GHz\n"
                                          "16384MB of physical memory\n"
                                          "\n";

    Testing::TemporaryFolder mFolder;
    MachineDescription const mMachine{"render-node-7", "Debian GNU/Linux 12", "Some CPU @ 3.00GHz", 17179869184ull};
};

// The times add up to 120 s, a quarter of which is 0:00:30. Sorted they are 10, 20, 40 and 50 s,
// and with an even count the upper of the two middle values, 40 s, is the median. The rays average
// 1000.9 / 4 = 250.225, printed as 250, and 100.9 is printed as 100: fractions are cut off, not
// rounded.
TEST_F(BenchmarkResultsTest, ListsEveryIterationThenTheAverageAndTheUpperMedian) {
    BenchmarkResults results;
    results.add(iteration(10000, 100.9));
    results.add(iteration(50000, 400));
    results.add(iteration(40000, 300));
    results.add(iteration(20000, 200));
    EXPECT_EQ(written(results), std::string(HEADER) +
                                    "Iteration 1\nRender Time [ms]: 0:00:10\nRays/Second: 100\n\n"
                                    "Iteration 2\nRender Time [ms]: 0:00:50\nRays/Second: 400\n\n"
                                    "Iteration 3\nRender Time [ms]: 0:00:40\nRays/Second: 300\n\n"
                                    "Iteration 4\nRender Time [ms]: 0:00:20\nRays/Second: 200\n\n"
                                    "Average \nRender Time [ms]: 0:00:30\nRays/Second: 250\n\n"
                                    "Median \nRender Time [ms]: 0:00:40\nRays/Second: 300\n\n");
}

TEST_F(BenchmarkResultsTest, OneIterationIsItsOwnAverageAndMedian) {
    BenchmarkResults results;
    // 83456 ms is 83 whole seconds, shown as 0:01:23 with the remaining 456 ms dropped. The rays
    // lose their .9 in the same way.
    results.add(iteration(83456, 1234567.9));
    std::string const rays = "Rays/Second: " + utf8(Str::getFormatted(1234567ull)) + "\n";
    std::string const block = "Render Time [ms]: 0:01:23\n" + rays + "\n";
    EXPECT_EQ(written(results), HEADER + ("Iteration 1\n" + block) + ("Average \n" + block) + ("Median \n" + block));
}

TEST_F(BenchmarkResultsTest, FiguresFromDamagedReportsStayWithinTheirRange) {
    BenchmarkResults results;
    // Negative figures are shown as 0 and also count as 0 in the average: 0 + 2 * (2^63 - 1) +
    // 1000 = 2^64 + 998. A quarter of that is 2^62 + 249.5, and dropping the half gives the number
    // expected below.
    results.add(iteration(-5000, -1.0));
    // Converting a NaN or infinite double to an integer is undefined in C++, so such rays have to
    // be brought into range before they are printed as whole numbers.
    results.add(iteration(std::numeric_limits<std::int64_t>::max(), std::nan("")));
    results.add(iteration(std::numeric_limits<std::int64_t>::max(), INFINITY));
    results.add(iteration(1000, 123456789.0));
    std::string const text = written(results);
    EXPECT_NE(text.find("Iteration 1\nRender Time [ms]: 0:00:00\nRays/Second: 0\n"), std::string::npos);
    EXPECT_NE(text.find("Iteration 4\nRender Time [ms]: 0:00:01\nRays/Second: 123 M\n"), std::string::npos);
    // The sum of two near-limit times doesn't wrap around: (2^64 + 998) / 4 milliseconds.
    std::string const average = utf8(Str::getTime(4611686018427388153LL, ':', 0));
    EXPECT_NE(text.find("Average \nRender Time [ms]: " + average + "\n"), std::string::npos) << text;
}

TEST_F(BenchmarkResultsTest, OnlyIterationsThatLeftAReportAreCounted) {
    BenchmarkResults results;
    Io::OwnedFolder const folder(path(""), String("tessra-benchmark"));
    std::string const report = (std::string(folder.path().platformStr().cStr()) + "/iteration_1_stats.xml");
    Testing::writeFile(report, "<tessra_report><times><time name='render'>20000</time></times>"
                               "<stats><stat name='rays_per_second'>500</stat></stats></tessra_report>");
    // A missing report is answered with false rather than an exception, and adds nothing to the
    // count.
    EXPECT_FALSE(results.addIteration(folder, String("iteration_0_stats.xml")));
    EXPECT_TRUE(results.addIteration(folder, String("iteration_1_stats.xml")));
    EXPECT_EQ(access(report.c_str(), F_OK), -1) << "a report that was read is deleted";
    EXPECT_EQ(results.count(), 1);
    std::string const block = "Render Time [ms]: 0:00:20\nRays/Second: 500\n\n";
    // Blocks are numbered by the iterations that were added, not by the file name:
    // iteration_1_stats.xml is the only one read, so it becomes "Iteration 1".
    EXPECT_EQ(written(results), HEADER + ("Iteration 1\n" + block) + ("Average \n" + block) + ("Median \n" + block));
}

TEST_F(BenchmarkResultsTest, NoCompletedIterationWritesNoFile) {
    BenchmarkResults const results;
    // The exception has to come before the file is opened for writing, or an empty results file
    // would be left behind.
    EXPECT_EQ(Testing::messageOf([&] { results.write(path("results.txt"), "now", mMachine); }),
              "No benchmark iteration has completed: there are no results to write.");
    EXPECT_EQ(access(mFolder.file("results.txt").c_str(), F_OK), -1);
    EXPECT_THROW(results.save("now", mMachine), Exception);
}

TEST_F(BenchmarkResultsTest, SavesIntoTheWorkingFolderAndSaysWhere) {
    BenchmarkResults results;
    results.add(iteration(1000, 10));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // save() takes no path and writes to the working folder, so the test moves the whole process
    // into its temporary folder.
    ASSERT_EQ(chdir(mFolder.path().c_str()), 0);
    FilePath saved;
    // EXPECT_NO_THROW catches an exception and lets the test go on, so the previous working folder
    // is restored even if saving fails.
    EXPECT_NO_THROW(saved = results.save("now", mMachine));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(utf8(saved.nativeStr()), mFolder.file("TessraBenchmarkResult.txt"));
    // rfind() with position 0 can match only at the start, so this checks how the text begins.
    EXPECT_EQ(
        Testing::readFile(mFolder.file("TessraBenchmarkResult.txt")).rfind("Tessra Benchmark Results\n\nnow\n", 0), 0u);
}

// The values differ from one computer to the next, so the test asks only that each is filled in.
TEST(MachineDescriptionTest, DescribesThisComputer) {
    MachineDescription const machine = MachineDescription::ofThisComputer();
    EXPECT_FALSE(machine.osName.isEmpty());
    EXPECT_FALSE(machine.cpuName.isEmpty());
    EXPECT_GT(machine.memoryBytes, 0u);
}

} // namespace
} // namespace Tessra
