#include "renderer/meshFiles/TGeoInputStream.h"

#include "base/io/DeflateInputStream.h"
#include "base/io/ForwardingStream.h"

namespace Tessra {

namespace {

AutoPtr<Io::BinaryInputStream> makeInner(Io::SeekableBinaryInputStream& source, bool const compressed) {
    AutoPtr<Io::BinaryInputStream> forwarding = makeAutoPtr<Io::ForwardingBinaryInputStream>(source);
    if (!compressed) {
        return forwarding;
    }
    return makeAutoPtr<Io::DeflateInputStream>(std::move(forwarding));
}

} // namespace

TGeoInputStream::TGeoInputStream(Io::SeekableBinaryInputStream& source, bool const compressed)
    : mInner(makeInner(source, compressed)) {}

std::int64_t TGeoInputStream::readImpl(void* const target, std::int64_t const count) {
    return mInner->read(target, count);
}

bool TGeoInputStream::eofImpl() const {
    return mInner->eof();
}

} // namespace Tessra
