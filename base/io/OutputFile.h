#pragma once

#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"

#include <utility>

namespace Tessra::Io {

// A file open for writing, handed to the writer that fills it: the temporary file of a replacement
// (FileReplacement.h, StagedFiles.h), or the pipe or device a replacement writes directly. The writer
// writes through this descriptor (a file stream or a FileWriter made on it takes it over) and opens
// no path, so that nothing put in the file's path since its walk can turn the bytes aside. `shown`
// is the name that the writer's messages give the file: the one the user knows.
class OutputFile {
public:
    OutputFile(Detail::Descriptor descriptor, FilePath shown)
        : mDescriptor(std::move(descriptor)), mShown(std::move(shown)) {}
    OutputFile(OutputFile&&) noexcept = default;
    OutputFile& operator=(OutputFile&&) noexcept = default;

    int descriptor() const noexcept { return mDescriptor.get(); }
    FilePath const& shown() const noexcept { return mShown; }

    // Hands the descriptor over to the writer's stream.
    Detail::Descriptor take() noexcept { return std::move(mDescriptor); }

private:
    Detail::Descriptor mDescriptor;
    FilePath mShown;
};

} // namespace Tessra::Io
