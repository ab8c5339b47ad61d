#pragma once

namespace Tessra::Io {

// The names this program gives its private folders (OwnedFolder.h), before the one form of
// temporary entries (TemporaryNames.h). What a run that has ended left is removed by a later one only
// under these names, with everything in it (Leftovers.h): a folder of any other name in the form,
// one of the user's own that merely looks alike, stays whatever it holds. A new kind of private
// folder takes a name here.

// The master's folder of the pack its slaves receive (MasterRun.h).
constexpr char const* MASTER_PACK_FOLDER = "tessra-master";
// A slave server's work folder of one master's frame (standalone/tools/drServer).
constexpr char const* SLAVE_WORK_FOLDER = "tessra-dr";
// A benchmark run's folder of its iterations' statistics.
constexpr char const* BENCHMARK_FOLDER = "tessra-benchmark";

constexpr char const* PRIVATE_FOLDER_NAMES[] = {MASTER_PACK_FOLDER, SLAVE_WORK_FOLDER, BENCHMARK_FOLDER};

} // namespace Tessra::Io
