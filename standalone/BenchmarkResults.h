#pragma once

#include "base/common/Array.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "standalone/BenchmarkStats.h"

#include <cstdint>
#include <vector>

namespace Tessra {

namespace Io {
class OwnedFolder;
} // namespace Io

// What the results file tells of the machine the benchmark ran on.
struct MachineDescription {
    String computerName;
    // Product name and version; "OS Undetected" when the system doesn't say.
    String osName;
    // The processor's brand text; "Generic CPU" when the system doesn't say.
    String cpuName;
    std::uint64_t memoryBytes = 0;

    static MachineDescription ofThisComputer();
};

// The completed iterations of a benchmark run and the results file that sums them up: the
// machine, each iteration's render time and rays per second, and their average and median.
class BenchmarkResults {
public:
    static constexpr char const* FILE_NAME = "TessraBenchmarkResult.txt";

    // Counts an iteration by the render report it left under `name` in the run's private folder,
    // read and removed through the folder's descriptor, so that a folder another user put under the
    // folder's name lends no figures and loses no file: a missing report (a cancelled or failed
    // render) is not counted. A report that was read is deleted. Returns whether the iteration was
    // counted; throws when the report exists but cannot be read.
    bool addIteration(Io::OwnedFolder const& folder, String const& name);
    void add(BenchmarkStats const& iteration);

    int count() const noexcept { return int(mIterations.size()); }

    // Writes the results file (emptied first, under the write lock). Throws when the file cannot
    // be written or no iteration has been counted.
    void write(FilePath const& path, String const& timestamp, MachineDescription const& machine) const;

    // Writes the results file into the working folder or, when that is not writable, into the
    // application data folder, and returns where it went. Throws as write() does.
    FilePath save(String const& timestamp, MachineDescription const& machine) const;

    // Where save() may write the results file, in the order it tries them; absolute paths.
    static Array<FilePath> destinations();

    // The dry run of save(), before the runs: the steps of the replacement it writes through, short
    // of writing, at the first destination that passes them. A missing application data folder,
    // which save() makes, passes unmade. Throws "The benchmark results cannot be written: ..." with
    // the causes at both destinations when neither can take the file.
    static void checkSavable();

private:
    void throwIfEmpty() const;

    std::vector<BenchmarkStats> mIterations;
};

} // namespace Tessra
