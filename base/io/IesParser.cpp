/*
 * Turns the text of a photometric file into an IesLight, reading one stream strictly front to
 * back. The numbers carry no labels, so each is known by its position: header lines up to TILT=,
 * an optional tilt block, the lamp line with both angle counts, dimensions, ballast factors, the
 * two angle lists, then the table, stored multiplied by one common factor. A number that cannot be
 * read ends the parse through fail() with a message naming its section, except in the tilt block,
 * where the stream's own exception passes through. parseShape and buildCdf work on plain values
 * and touch no stream.
 */
#include "base/io/IesParser.h"

#include "base/common/Exception.h"
#include "base/io/DirectionDistributionImpl.h"
#include "base/io/TextInputStream.h"
#include "base/math/Bitmap.h"
#include "base/string/ToStr.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The most angles a file may declare on one axis.
constexpr int MAX_ANGLE_COUNT = 10000;

enum class IesVersion { Iesna91, Lm63_1995, Unversioned };

[[noreturn]] void fail(String const& detail) {
    throw Exception("Error in IES file: " + detail);
}

// The next line of the header; a file that ends before its "TILT=" line is not a profile.
String readHeaderLine(Io::TextInputStream& stream) {
    Optional<String> line = stream.readLine();
    if (!line.hasValue()) {
        fail("the file ends before its TILT= line");
    }
    return line.value();
}

// Reads one number; on failure the target keeps its value and false comes back.
template <typename T>
bool tryRead(Io::TextInputStream& stream, T& target) {
    // Read into a local first, so that a read that throws midway cannot leave the target half
    // changed.
    T value{};
    try {
        stream >> value;
    } catch (Exception const&) {
        return false;
    }
    target = value;
    return true;
}

// Reads the numbers in order, stopping at the first that fails.
template <typename... T>
bool tryReadAll(Io::TextInputStream& stream, T&... targets) {
    // The fold over && runs left to right and short-circuits, so targets after the first failure
    // keep the values the caller gave them.
    return (tryRead(stream, targets) && ...);
}

// Expects a count already checked by the caller, since it sizes the array before anything is read.
Array<float, HeapAllocator, int> readAngles(Io::TextInputStream& stream, int const count, char const* failure) {
    Array<float, HeapAllocator, int> angles(count);
    for (float& angle : angles) {
        if (!tryRead(stream, angle)) {
            fail(failure);
        }
    }
    return angles;
}

// The tilt block that follows "TILT=INCLUDE": a geometry line and the angle and factor lists, which
// are read and not applied.
void skipTiltData(Io::TextInputStream& stream) {
    // The geometry line goes first, so that the next number read is the angle count. A count of 3
    // then skips six numbers, three angles and three factors; 0 skips none.
    stream.readLine();
    int count = -1;
    stream >> count;
    if (count < 0) {
        fail("Wrong number of TILT angles: " + toStr(count));
    }
    float ignored = 0.f;
    for (int i = 0; i < count; ++i) {
        stream >> ignored;
    }
    for (int i = 0; i < count; ++i) {
        stream >> ignored;
    }
}

} // namespace

IesLight IesParser::parseIesLight(Io::TextInputStream& stream) {
    IesLight light;

    String line = readHeaderLine(stream);
    IesVersion const version = line == String("IESNA91")            ? IesVersion::Iesna91
                               : line == String("IESNA:LM-63-1995") ? IesVersion::Lm63_1995
                                                                    : IesVersion::Unversioned;
    // The version line is still in `line` here, so it enters the header too; a file that opens
    // with its TILT= line leaves the header empty.
    while (!line.startsWith(String("TILT="))) {
        light.header += line;
        line = readHeaderLine(stream);
    }
    // "TILT=" is five characters long. Whatever follows it other than INCLUDE, such as NONE, means
    // that the lamp line comes next.
    String tilt = line.getSubstr(5);
    tilt.trim();
    if (tilt == String("INCLUDE")) {
        skipTiltData(stream);
    }

    int lampCount = 0;
    float lumensPerLamp = 0.f;
    float multiplier = 0.f;
    // Starting at -1 makes a missing count visible: a lamp line that breaks off before the
    // vertical count is reported as -1/-1.
    int verticalCount = -1;
    int horizontalCount = -1;
    bool const lampLineRead = tryReadAll(stream, lampCount, lumensPerLamp, multiplier, verticalCount, horizontalCount);
    // A table needs at least one angle on each axis.
    if (!lampLineRead || verticalCount < 1 || horizontalCount < 1 || verticalCount > MAX_ANGLE_COUNT ||
        horizontalCount > MAX_ANGLE_COUNT) {
        fail("Invalid declaration of angles count: vertical/horizontal: " + toStr(verticalCount) + "/" +
             toStr(horizontalCount));
    }

    int photometricType = 0;
    int unitsType = 0;
    float width = 0.f;
    float length = 0.f;
    float height = 0.f;
    if (!tryReadAll(stream, photometricType, unitsType, width, length, height)) {
        fail("Invalid luminaire dimensions declaration");
    }

    float ballastFactor = 0.f;
    float ballastLampFactor = 0.f;
    float inputWatts = 0.f;
    if (!tryReadAll(stream, ballastFactor, ballastLampFactor, inputWatts)) {
        fail("Invalid input watts declaration");
    }
    // LM-63-1995 reserves this field for future use.
    if (version == IesVersion::Lm63_1995) {
        ballastLampFactor = 1.f;
    }

    Array<float, HeapAllocator, int> const vertical = readAngles(stream, verticalCount, "Invalid vertical angle");
    Array<float, HeapAllocator, int> horizontal = readAngles(stream, horizontalCount, "Invalid horizontal angle");
    // A quadrant-symmetric table of 0 to 90 degrees describes the quadrant of 90 to 180 degrees.
    if (std::fabs(90.f - horizontal[horizontalCount - 1]) < 1e-4f) {
        for (float& angle : horizontal) {
            angle += 90.f;
        }
    }

    // The shift above adds the same amount to every horizontal angle, so it does not affect this
    // test. Equal neighbours count as ordered.
    light.anglesOutOfOrder = !std::is_sorted(vertical.begin(), vertical.end()) ||
                             !std::is_sorted(horizontal.begin(), horizontal.end());
    // With a ballast factor of 0.9, a second factor of 0.5 and a multiplier of 2, the scale is
    // 0.9, but 1.8 for LM-63-1995, where the second factor was set to 1.
    float const scale = (ballastFactor * ballastLampFactor) * multiplier;
    Bitmap<float, true> values(Pixel(horizontalCount, verticalCount));
    for (std::int64_t i = 0; i < values.pixelCount(); ++i) {
        float candela = 0.f;
        if (!tryRead(stream, candela)) {
            fail("Invalid tabular value");
        }
        values[i] = scale * candela;
    }

    light.distribution = makeSharedPtr<DirectionDistributionImpl>(vertical, horizontal, values);
    return light;
}

void parseShape(int const unitsType, float const width, float const length, float const height, IesLight& light) {
    constexpr int UNITS_METRES = 2;
    if (unitsType != UNITS_METRES) {
        STOP;
    }
    // The order of the cases matters: all zeros must be caught before the final fallback, and two
    // positive sides make a rectangle whatever the height is.
    if (width == 0.f && length == 0.f && height == 0.f) {
        light.shapeKind = IesLight::SHAPE_SPHERE;
        light.shapeWidth = 1.f;
    } else if (width > 0.f && length > 0.f) {
        light.shapeKind = IesLight::SHAPE_RECTANGLE;
        light.shapeWidth = width;
        light.shapeLength = length;
    } else if (length == 0.f && width < 0.f && height == 0.f) {
        // A negative width stands for a diameter: -0.3 with zero length and height gives a disc
        // 0.3 wide.
        light.shapeKind = IesLight::SHAPE_DISC;
        light.shapeWidth = -width;
    } else {
        light.shapeKind = IesLight::SHAPE_SPHERE;
        // Only a negative width and height with zero length give the sphere a diameter of its own;
        // other combinations fall back to 1.
        light.shapeWidth = width < 0.f && length == 0.f && height < 0.f ? -width : 1.f;
    }
}

Array<float> buildCdf(Array<float, HeapAllocator, int> const& weights) {
    Array<float> cdf(weights.size());
    float sum = 0.f;
    for (int i = 0; i < weights.size(); ++i) {
        sum += weights[i];
        cdf[i] = sum;
    }
    // Weights 1, 3 and 4 give sums 1, 4 and 8, scaled to 0.125, 0.5 and 1. The total must be
    // positive for the division to hold.
    float const scale = 1.f / sum;
    for (float& entry : cdf) {
        entry *= scale;
    }
    return cdf;
}

} // namespace Tessra
