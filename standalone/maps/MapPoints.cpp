/*
 * Reads the repeated children of curve, interpolation and select elements into arrays. Each reader
 * counts the children to size its array, then fills it in document order; the two point readers
 * sort by position at the end, which the binary search in upperBoundByPosition relies on.
 */
#include "standalone/maps/MapPoints.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/parsers/MtlParserXml.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

// Counts by walking the children once; the readers walk them again with the same name, so their
// index stays within the array.
int countChildren(XmlReaderNode const& element, String const& name) {
    auto const children = element.getAllChildren(name);
    int count = 0;
    for (auto child = children.begin(); child != children.end(); ++child) {
        ++count;
    }
    return count;
}

// Ascending by position; equal positions keep their order. The readers give no position that is
// not a number, so the order is total.
template <typename Point>
void sortByPosition(Array<Point>& points) {
    // Taking the address of element 0 needs at least one element.
    if (points.size() > 0) {
        std::stable_sort(&points[0], &points[0] + points.size(),
                         [](Point const& a, Point const& b) { return a.position < b.position; });
    }
}

} // namespace

Array<CurvePoint> readCurvePoints(XmlValidator& validator, XmlReaderNode const& element) {
    Array<CurvePoint> points(countChildren(element, "point"));
    int index = 0;
    for (XmlReaderNode const& point : element.getAllChildren("point")) {
        // The attribute is checked before it is fetched, so the results of tryGetAttribute and
        // parseFloat are not tested below.
        validator.validateAttributes(point, {{"position", F::MANDATORY | F::FLOAT}});
        validator.validateNode(point, F::LEAF);
        CurvePoint& target = points[index++];
        parseFloat(point.getValue(), target.value);
        String position;
        point.tryGetAttribute("position", position);
        parseFloat(position, target.position);
    }
    // Sorting waits until the array is full. Points at 0.5, 0 and 0.5 end up as the second, the
    // first and the third.
    sortByPosition(points);
    return points;
}

Array<InterpolationPoint> readInterpolationPoints(XmlValidator& validator, XmlReaderNode const& element,
                                                  MtlParserXml& parser, SharedPtr<UvMapper> const& mapper) {
    Array<InterpolationPoint> points(countChildren(element, "point"));
    int index = 0;
    for (XmlReaderNode const& point : element.getAllChildren("point")) {
        InterpolationPoint& target = points[index++];
        target.value = parser.parseMap(validator, point, mapper);
        String position;
        // Three cases fail here: no attribute, text that parseFloat refuses and a value that is
        // not a number. A number too large for a float, such as 1e50, is refused as well.
        if (!point.tryGetAttribute("position", position) || !parseFloat(position, target.position) ||
            std::isnan(target.position)) {
            validator.fail(point, "Missing required float attribute: 'position'");
        }
    }
    sortByPosition(points);
    return points;
}

Array<ColorOrMap> readSelectItems(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                                  SharedPtr<UvMapper> const& mapper) {
    // Without "item" children the array is empty and no failure is raised here.
    Array<ColorOrMap> items(countChildren(element, "item"));
    int index = 0;
    for (XmlReaderNode const& item : element.getAllChildren("item")) {
        items[index++] = parser.parseMap(validator, item, mapper);
    }
    return items;
}

} // namespace Tessra
