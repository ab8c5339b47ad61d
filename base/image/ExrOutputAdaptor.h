#pragma once

#include "base/common/Exception.h"
#include "base/io/Stream.h"

#include <OpenEXR/ImfIO.h>

#include <cstdint>
#include <optional>

namespace Tessra {

class FilePath;

// OpenEXR's view of a seekable byte sink, such as a file stream: a failing write or seek is an
// OpenEXR error. The stream's own exception, which names the file and the system's reason, is
// kept: OpenEXR drops the errors of the writes its file makes when it closes, and rewords the
// others. A writer throws failure(), when there is one, once OpenEXR's objects are gone.
class ExrOutputAdaptor final : public Imf::OStream {
public:
    // `name` is the file's, which OpenEXR's own messages give.
    ExrOutputAdaptor(Io::SeekableBinaryOutputStream& stream, FilePath const& name);

    void write(char const c[], int n) override;
    std::uint64_t tellp() override;
    void seekp(std::uint64_t position) override;

    // The first failure of the stream, if any.
    std::optional<Exception> const& failure() const noexcept { return mFailure; }

private:
    template <typename Step>
    void guarded(Step const& step);

    Io::SeekableBinaryOutputStream& mStream;
    std::optional<Exception> mFailure;
};

} // namespace Tessra
