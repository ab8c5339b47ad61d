/*
 * Cuts one input into named files in a single pass, copying names and bytes out of it, so the
 * result does not depend on the input's lifetime.
 */
#include "tests/fuzz/harnesses/VirtualFolder.h"

#include <algorithm>
#include <string_view>

namespace Tessra::Fuzzing {

std::vector<VirtualFile> filesOf(Input const input, std::string const& first) {
    std::vector<VirtualFile> files;
    std::string_view const text(reinterpret_cast<char const*>(input.data()), input.size());
    std::string_view const mark(FILE_MARK);
    std::string name = first;
    for (std::size_t start = 0;;) {
        // The mark begins with the line break before it, so that break belongs to neither file:
        // "a\n%%file b\nc" gives "a" and "c".
        std::size_t const end = text.find(mark, start);
        std::size_t const length = end == std::string_view::npos ? text.size() - start : end - start;
        files.push_back({name, std::string(text.substr(start, length))});
        if (end == std::string_view::npos) {
            return files;
        }
        // The name runs to the end of the mark's line; the file starts after it.
        std::size_t const nameStart = end + mark.size();
        std::size_t const nameEnd = std::min(text.find('\n', nameStart), text.size());
        name = std::string(text.substr(nameStart, nameEnd - nameStart));
        // Without a line break after the name, both minimums stop at the text's end; the named
        // file is then empty, and substr is not given a start beyond the text, at which it would
        // throw.
        start = std::min(nameEnd + 1, text.size());
    }
}

} // namespace Tessra::Fuzzing
