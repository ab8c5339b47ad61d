/*
 * Forwards OpenEXR's writes and seeks to the program's own stream, passing each call through one
 * wrapper that turns the stream's exception into OpenEXR's type and keeps the first one for the
 * caller.
 */
#include "base/image/ExrOutputAdaptor.h"

#include "base/io/FilePath.h"

#include <OpenEXR/Iex.h>

namespace Tessra {

ExrOutputAdaptor::ExrOutputAdaptor(Io::SeekableBinaryOutputStream& stream, FilePath const& name)
    : Imf::OStream(name.platformStr().cStr()), mStream(stream) {}

void ExrOutputAdaptor::write(char const c[], int const n) {
    guarded([&] { mStream.write(c, n); });
}

std::uint64_t ExrOutputAdaptor::tellp() {
    std::uint64_t position = 0;
    guarded([&] { position = std::uint64_t(mStream.tellp()); });
    return position;
}

void ExrOutputAdaptor::seekp(std::uint64_t const position) {
    guarded([&] { mStream.seekp(std::int64_t(position), Io::SeekOrigin::Begin); });
}

template <typename Step>
void ExrOutputAdaptor::guarded(Step const& step) {
    try {
        step();
    } catch (Exception const& error) {
        // A later failure, met while OpenEXR winds down, must not replace the first cause.
        if (!mFailure) {
            mFailure.emplace(error);
        }
        throw Iex::IoExc(error.what());
    }
}

} // namespace Tessra
