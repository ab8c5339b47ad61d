#pragma once

#include "base/common/AutoPtr.h"
#include "base/io/Stream.h"

#include <cstdint>

namespace Tessra {

// Reads one section of a TGeo file from the source's current position: inflates it when the file
// is compressed and passes it through otherwise. The source is not owned and must outlive the
// stream.
class TGeoInputStream : public Io::BinaryInputStream {
public:
    TGeoInputStream(Io::SeekableBinaryInputStream& source, bool compressed);

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override;
    bool eofImpl() const override;

private:
    AutoPtr<Io::BinaryInputStream> mInner;
};

} // namespace Tessra
