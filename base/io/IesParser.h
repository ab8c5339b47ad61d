#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "base/io/DirectionDistribution.h"
#include "base/string/String.h"

namespace Tessra {

namespace Io {
class TextInputStream;
}

// A light described by a photometric data file.
struct IesLight {
    static constexpr int SHAPE_RECTANGLE = 0;
    static constexpr int SHAPE_SPHERE = 1;
    static constexpr int SHAPE_DISC = 2;

    // The intensity by direction.
    SharedPtr<Abstract::DirectionDistribution> distribution;
    // The luminous opening: one of the SHAPE_ kinds, its width (or diameter) and its length.
    int shapeKind = SHAPE_RECTANGLE;
    float shapeWidth = 0.f;
    float shapeLength = 0.f;
    // Every line before the TILT line, the version line included, without separators.
    String header;
    // True when the vertical or the horizontal angles do not ascend. The table is kept as written;
    // lookups in it then give wrong intensities, which the caller should tell the user about.
    bool anglesOutOfOrder = false;
};

// Reader of photometric data files ("IESNA91", "IESNA:LM-63-1995", or without a version line).
class IesParser {
public:
    // Reads one file from the stream's current position. Throws Exception on a malformed file.
    static IesLight parseIesLight(Io::TextInputStream& stream);
};

// Sets the shape fields of the light from the declared units type (2: metres) and dimensions.
void parseShape(int unitsType, float width, float length, float height, IesLight& light);

// The running sums of the weights, scaled so that the last is 1.
Array<float> buildCdf(Array<float, HeapAllocator, int> const& weights);

} // namespace Tessra
