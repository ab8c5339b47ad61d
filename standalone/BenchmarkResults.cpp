#include "standalone/BenchmarkResults.h"

#include "base/common/Exception.h"
#include "base/io/DataFolder.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/io/OwnedFolder.h"
#include "base/string/StringUtils.h"
#include "base/system/SystemInfo.h"
#include "base/system/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tessra {

namespace {

// The bytes of one read of an iteration's report.
constexpr std::size_t REPORT_CHUNK_BYTES = 65536;

// The two figures of an iteration as the file writes them.
struct IterationFigures {
    std::uint64_t milliseconds;
    std::uint64_t raysPerSecond;
};

// A render time below 0 can only come from a damaged report; it counts as 0.
std::uint64_t millisecondsOf(BenchmarkStats const& stats) noexcept {
    return stats.renderTime > 0 ? std::uint64_t(stats.renderTime) : 0;
}

// Truncated toward zero; a negative or undefined rate counts as 0 and one beyond the 64-bit range
// as the largest count.
std::uint64_t raysOf(BenchmarkStats const& stats) noexcept {
    double const rays = stats.raysPerSecond;
    if (!(rays > 0.0)) {
        return 0;
    }
    if (rays >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::uint64_t(rays);
}

// The lines of a block after its title.
void writeFigures(FileWriter& out, IterationFigures const& figures) {
    out << "Render Time [ms]: " << Str::getTime(static_cast<long long>(figures.milliseconds), ':', 0) << EOL;
    out << "Rays/Second: " << Str::getFormatted(static_cast<unsigned long long>(figures.raysPerSecond)) << EOL;
    out << EOL;
}

// The element at index n / 2 of the sorted values: the middle one, or the upper middle one.
std::uint64_t upperMedian(std::vector<std::uint64_t> values) {
    auto const middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

MachineDescription MachineDescription::ofThisComputer() {
    MachineDescription machine;
    machine.computerName = getComputerName();
    Expected<String, String> const os = getOsInfoString();
    machine.osName = os.hasValue() ? os.value() : String("OS Undetected");
    machine.cpuName = getCpuInfo();
    machine.memoryBytes = getPhysicalMemorySize();
    return machine;
}

bool BenchmarkResults::addIteration(Io::OwnedFolder const& folder, String const& name) {
    FilePath const shown = folder.path() / name;
    std::string const file = Unix::toSystemText(name).get();
    // Step 1: the report as the core left it in the folder the run made, whatever its name holds now:
    // opened through the folder's descriptor, never a link, never waiting on a pipe.
    Io::Detail::Descriptor const report(
        ::openat(folder.descriptor(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!report.isOpen()) {
        if (errno == ENOENT) {
            return false;
        }
        throw Exception::fileAccess(shown, errno);
    }
    struct stat status {};
    if (::fstat(report.get(), &status) != 0) {
        throw Exception::fileAccess(shown, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw Exception("'" + shown.genericStr() + "' is not a regular file and cannot be read as one");
    }
    // Step 2: its text, as the core wrote it, then the figures.
    std::string bytes;
    char chunk[REPORT_CHUNK_BYTES];
    for (ssize_t count = ::read(report.get(), chunk, sizeof(chunk)); count != 0;
         count = ::read(report.get(), chunk, sizeof(chunk))) {
        if (count < 0 && errno != EINTR) {
            throw Exception::fileAccess(shown, errno);
        }
        bytes.append(chunk, std::size_t(std::max<ssize_t>(count, 0)));
    }
    add(BenchmarkStats::fromReport(Unix::fromSystemText(bytes.c_str(), bytes.size())));
    // Step 3: removed by its name in the same folder.
    ::unlinkat(folder.descriptor(), file.c_str(), 0);
    return true;
}

void BenchmarkResults::add(BenchmarkStats const& iteration) {
    mIterations.push_back(iteration);
}

void BenchmarkResults::throwIfEmpty() const {
    if (mIterations.empty()) {
        throw Exception("No benchmark iteration has completed: there are no results to write.");
    }
}

void BenchmarkResults::write(FilePath const& path, String const& timestamp, MachineDescription const& machine) const {
    throwIfEmpty();
    // Written beside the target and renamed over it when complete: a failed write keeps the old results.
    Io::replaceFile(path, [&](Io::OutputFile file) {
        FileWriter out(std::move(file), 0);
        out << "Tessra Benchmark Results" << EOL;
        out << EOL;
        out << timestamp << EOL;
        out << machine.computerName << EOL;
        out << machine.osName << EOL;
        out << machine.cpuName << EOL;
        out.print("%llu", static_cast<unsigned long long>(machine.memoryBytes / 1048576));
        out << "MB of physical memory" << EOL;
        out << EOL;

        std::vector<std::uint64_t> times;
        std::vector<std::uint64_t> rays;
        unsigned __int128 timeSum = 0;
        unsigned __int128 raysSum = 0;
        for (std::size_t i = 0; i < mIterations.size(); ++i) {
            IterationFigures const figures{millisecondsOf(mIterations[i]), raysOf(mIterations[i])};
            out << "Iteration ";
            out.print("%d", int(i + 1));
            out << EOL;
            writeFigures(out, figures);
            times.push_back(figures.milliseconds);
            rays.push_back(figures.raysPerSecond);
            timeSum += figures.milliseconds;
            raysSum += figures.raysPerSecond;
        }
        auto const n = static_cast<unsigned __int128>(mIterations.size());
        out << "Average " << EOL;
        writeFigures(out, {std::uint64_t(timeSum / n), std::uint64_t(raysSum / n)});
        out << "Median " << EOL;
        writeFigures(out, {upperMedian(times), upperMedian(rays)});
        out.close();
    });
}

Array<FilePath> BenchmarkResults::destinations() {
    // Absolute paths, so that the user is told where the file is.
    return Array<FilePath>{Io::workingDirectory() / FILE_NAME, FilePath::getApplicationDataPath() / FILE_NAME};
}

void BenchmarkResults::checkSavable() {
    Array<FilePath> const candidates = destinations();
    FilePath const& inWorkingFolder = candidates[0];
    FilePath const& inDataFolder = candidates[1];
    String causes;
    try {
        Io::checkReplaceableAs(String("the file '") + inWorkingFolder.genericStr() + String("'"), inWorkingFolder);
        return;
    } catch (Exception const& error) {
        causes = error.getMessage();
    }
    // The application data folder is next; save() makes it when it is not there yet.
    try {
        Io::checkDataFolder();
        if (!Io::dirExists(FilePath(inDataFolder.parentDirectory()))) {
            return;
        }
        Io::checkReplaceableAs(String("the file '") + inDataFolder.genericStr() + String("'"), inDataFolder);
    } catch (Exception const& error) {
        throw Exception(String("The benchmark results cannot be written: ") + causes + String("; ") +
                        error.getMessage());
    }
}

FilePath BenchmarkResults::save(String const& timestamp, MachineDescription const& machine) const {
    Array<FilePath> const candidates = destinations();
    FilePath const& inWorkingFolder = candidates[0];
    FilePath const& inDataFolder = candidates[1];
    throwIfEmpty();
    try {
        write(inWorkingFolder, timestamp, machine);
        return inWorkingFolder;
    } catch (Exception const&) {
        // Not writable there: the application data folder is next.
    }
    Io::makeDataFolder();
    write(inDataFolder, timestamp, machine);
    return inDataFolder;
}

} // namespace Tessra
