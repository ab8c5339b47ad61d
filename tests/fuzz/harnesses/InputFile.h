#pragma once

#include "base/io/FilePath.h"
#include "tests/fuzz/Harnesses.h"

namespace Tessra::Fuzzing {

// The input written whole as the file `name`, mode 0600, in a private folder of the process (made
// at the first call, removed at its end), for a reader that opens a file by its path. The file of
// the previous input of that name is replaced.
FilePath inputFile(Input input, char const* name);

} // namespace Tessra::Fuzzing
