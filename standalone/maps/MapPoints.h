#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// One point of a curve: the output `value` at the input `position`.
struct CurvePoint {
    float value = 0.f;
    float position = 0.f;
};

// One stop of an interpolation: the input that applies at `position`.
struct InterpolationPoint {
    ColorOrMap value;
    float position = 0.f;
};

// The "point" children of a curve map element in ascending order of position; points sharing a
// position stay in document order. Each point must be a leaf with a float "position" attribute.
Array<CurvePoint> readCurvePoints(XmlValidator& validator, XmlReaderNode const& element);

// The "point" children of an interpolation map element, each read as a colour-or-map node with
// `mapper`, in ascending order of position (document order among equal positions). A point
// without a "position" that reads as a number fails with "Missing required float attribute:
// 'position'".
Array<InterpolationPoint> readInterpolationPoints(XmlValidator& validator, XmlReaderNode const& element,
                                                  MtlParserXml& parser, SharedPtr<UvMapper> const& mapper);

// The "item" children of a select map element, each read as a colour-or-map node with `mapper`, in
// document order.
Array<ColorOrMap> readSelectItems(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                                  SharedPtr<UvMapper> const& mapper);

// The index of the first point whose position is greater than x, among points sorted by position
// (the count when there is none).
template <typename Point>
int upperBoundByPosition(Array<Point> const& points, float const x) noexcept {
    int low = 0;
    int high = points.size();
    while (low < high) {
        int const middle = low + (high - low) / 2;
        if (x < points[middle].position) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

} // namespace Tessra
