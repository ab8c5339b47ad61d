#include "renderer/export/CameraExport.h"
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "base/string/FloatText.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/export/IndentedText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Tessra {
namespace {

// 180 / pi as a float, and the factor with which the scene parser turns degrees back into radians.
constexpr float RADIANS_TO_DEGREES = 57.29578f;
constexpr float DEGREES_TO_RADIANS = 0.01745329238474369f;
// How many floats on either side of radians * RADIANS_TO_DEGREES are tried: enough to reach a
// short decimal such as 90 from the product's rounding.
constexpr int ANGLE_SEARCH_STEPS = 16;
// The camera's animated values are written at the middle of the shutter interval.
constexpr float MID_SHUTTER = 0.5f;

// The shortest text that reads back as `value`.
std::string shortestText(float const value) {
    char buffer[64];
    std::to_chars_result const result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

void addFloat(XmlWriterNode& parent, char const* name, float const value) {
    parent.addChild(String(name), exportText(value));
}

void addXyz(XmlWriterNode& parent, char const* name, AnimatedType<Pos> const& value) {
    saveXyz(value, parent.addChild(String(name), String()));
}

void addXyz(XmlWriterNode& parent, char const* name, AnimatedType<Dir> const& value) {
    saveXyz(value, parent.addChild(String(name), String()));
}

void addPerspective(CameraData const& camera, XmlWriterNode& element) {
    element.addAttribute(String("class"), String("perspective"));
    // "roll" would make the parser derive the axes again, which loses bits: the axes are written
    // as they are, always.
    addXyz(element, "xVect", camera.xVect);
    addXyz(element, "yVect", camera.yVect);
    element.addChild(String("fov"), degreesText(camera.fov.evaluate(MID_SHUTTER)));
    if (!camera.dofEnabled) {
        return;
    }
    addFloat(element, "fstop", camera.fstop);
    addFloat(element, "filmWidth", camera.filmWidth);
    addFloat(element, "focalDist", camera.focalDist.evaluate(MID_SHUTTER));
    if (camera.bokehPolygonal) {
        XmlWriterNode& bokeh = element.addChild(String("bokehPolygonal"), String());
        bokeh.addChild(String("blades"), exportText(int(camera.blades)));
        bokeh.addChild(String("rotation"), degreesText(camera.rotation));
    }
}

void addRegion(CameraData const& camera, XmlWriterNode& element) {
    // A NaN compares unequal, so it counts as a region.
    bool const whole = camera.regionStart.x == 0.f && camera.regionStart.y == 0.f && camera.regionEnd.x == 1.f &&
                       camera.regionEnd.y == 1.f;
    if (whole) {
        return;
    }
    XmlWriterNode& region = element.addChild(String("region"), String());
    addFloat(region, "startX", camera.regionStart.x);
    addFloat(region, "endX", camera.regionEnd.x);
    addFloat(region, "startY", camera.regionStart.y);
    addFloat(region, "endY", camera.regionEnd.y);
    addFloat(region, "originalAspectRatio", camera.originalAspectRatio);
}

} // namespace

String degreesText(float const radians) {
    float const degrees = radians * RADIANS_TO_DEGREES;
    if (!std::isfinite(degrees)) {
        return floatText(degrees);
    }
    std::string best;
    float candidate = degrees;
    // Steps outward on both sides; the first shortest text found is the nearest of its length.
    float below = degrees;
    for (int step = 0; step <= ANGLE_SEARCH_STEPS; ++step) {
        for (float const value : {candidate, below}) {
            if (value * DEGREES_TO_RADIANS == radians) {
                std::string const text = shortestText(value);
                if (best.empty() || text.size() < best.size()) {
                    best = text;
                }
            }
        }
        candidate = std::nextafter(candidate, std::numeric_limits<float>::infinity());
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
    }
    return best.empty() ? floatText(degrees) : String(best.c_str());
}

void writeCamera(CameraData const& camera, FileWriter& writer) {
    writer << "<!-- Define camera settings -->" << EOL;
    XmlWriterNode element(String("camera"), String());
    switch (camera.type) {
    case CameraType::Orthographic:
        element.addAttribute(String("class"), String("ortho"));
        addXyz(element, "roll", camera.orthoRoll);
        addFloat(element, "width", camera.width.evaluate(MID_SHUTTER));
        break;
    case CameraType::Perspective:
        addPerspective(camera, element);
        break;
    case CameraType::Spherical:
        element.addAttribute(String("class"), String("spherical"));
        addXyz(element, "roll", camera.sphericalRoll);
        break;
    case CameraType::Cylindrical:
        element.addAttribute(String("class"), String("cylindrical"));
        addXyz(element, "roll", camera.cylindricalRoll);
        addFloat(element, "height", camera.height);
        break;
    default:
        throw Exception(
            String("Scene export: a scene file cannot describe the camera class ") +
            (camera.type == CameraType::TextureBake ? String("texture bake") : toStr<int>(int(camera.type))));
    }
    addXyz(element, "origin", camera.origin);
    addXyz(element, "target", camera.target);
    if (camera.minT != 0.f) {
        addFloat(element, "minT", camera.minT);
    }
    if (!(camera.maxT >= std::numeric_limits<float>::infinity())) {
        addFloat(element, "maxT", camera.maxT);
    }
    addRegion(camera, element);
    writer << indentedText(element);
}

} // namespace Tessra
