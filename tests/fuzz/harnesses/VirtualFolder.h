#pragma once

#include "tests/fuzz/Harnesses.h"

#include <string>
#include <vector>

namespace Tessra::Fuzzing {

// The line that starts a further file of an input: "%%file <name>" on a line of its own.
inline constexpr char const* FILE_MARK = "\n%%file ";

// One file of an input: its path relative to the folder of the first file, and its bytes.
struct VirtualFile {
    std::string name;
    std::string bytes;
};

// The files of one input, for a memory file system: the bytes up to the first mark line are the
// file `first`; each mark line starts the file it names, whose bytes run to the next mark line or
// the input's end. The first file comes first.
std::vector<VirtualFile> filesOf(Input input, std::string const& first);

} // namespace Tessra::Fuzzing
