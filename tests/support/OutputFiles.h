#pragma once

#include "base/io/FileWriter.h"
#include "base/io/OutputFile.h"

#include <climits>
#include <string>
#include <unistd.h>
#include <utility>

namespace Tessra::Testing {

// Where an open file lies now, as the system names its descriptor (/proc/self/fd): the temporary file
// a replacement hands its writer, which no path names for the writer.
inline std::string pathOf(Io::OutputFile const& file) {
    std::string const link = "/proc/self/fd/" + std::to_string(file.descriptor());
    char target[PATH_MAX] = {};
    ssize_t const length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return length < 0 ? std::string() : std::string(target, std::size_t(length));
}

// Writes `text` into the file through a text writer, as the settings and results writers do.
inline void writeText(Io::OutputFile file, std::string const& text) {
    FileWriter writer(std::move(file), 0);
    writer << text.c_str();
    writer.close();
}

} // namespace Tessra::Testing
