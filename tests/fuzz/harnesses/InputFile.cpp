#include "tests/fuzz/harnesses/InputFile.h"

#include "tests/fuzz/harnesses/Finding.h"
#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace Tessra::Fuzzing {

FilePath inputFile(Input const input, char const* const name) {
    static Testing::TemporaryFolder const folder("tessra-fuzz");
    std::string const path = folder.file(name);
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < input.size();) {
        ssize_t const got = ::write(fd, input.data() + done, input.size() - done);
        written = got > 0;
        done += written ? std::size_t(got) : 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // A harness that cannot lay its input down has nothing to fuzz: that is no finding of the reader.
    if (!written) {
        throw std::runtime_error("cannot write the input file " + path);
    }
    return folder.filePath(name);
}

} // namespace Tessra::Fuzzing
