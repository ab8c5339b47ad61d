/*
 * Reads a scene's camera element into a copy of the scene's camera and stores the copy only once
 * everything has been accepted, so a refused element leaves the scene's camera as it was. The
 * "class" attribute picks a reader that fills the placement and the camera type; readCommon then
 * adds focus, depth of field, ray limits, region and aperture. That order matters, because the
 * default focal distance comes from the origin. The readers turn text into values, CameraChecks
 * judges them, and a fault is raised on the element to blame. Many optional values that are absent
 * keep what the copy already held.
 */
#include "base/common/Optional.h"
#include "base/math/AffineTm.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/api/IScene.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/CameraKeys.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/AnimatedType.h"
#include "standalone/parsers/CameraChecks.h"
#include "standalone/parsers/CameraValues.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/ScnParserXml.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;
using Child = XmlValidator::AllowedChild;

constexpr float DEGREES_TO_RADIANS = 0.01745329238474369f;

// Used for the placement elements, which hold either plain text or an animated child; readAnimated
// checks their form itself.
constexpr Flags<F> NONE;
constexpr Flags<F> COMPOUND(F::COMPOUND);
constexpr Flags<F> LEAF_FLOAT = F::LEAF | F::FLOAT;

// Fails on the element with the message of a camera check that found a fault.
void require(XmlValidator const& validator, XmlReaderNode const& element, String const& fault) {
    // An empty string means the check found nothing wrong, and reading goes on.
    if (!fault.isEmpty()) {
        validator.fail(element, fault);
    }
}

// A transform whose camera has no finite frame: zero, singular, not finite or too large.
void requireTransformFrame(XmlValidator const& validator, XmlReaderNode const& tmElement, String const& fault) {
    if (!fault.isEmpty()) {
        validator.fail(tmElement, "Invalid camera TM definition: it gives no usable camera frame (" + fault + ")");
    }
}

float readFloat(XmlReaderNode const& element) {
    // Meant for elements that the validator tables list with the FLOAT flag, which is why the
    // result of the conversion is not looked at here.
    float value = 0.f;
    fromStr(element.getValue(), value);
    return value;
}

// Twelve numbers, three rows of four with the translation last in each row; text after the twelfth
// is ignored.
bool readTransform(String const& text, AffineTm& tm) {
    float v[12];
    // Blanks in the format match any run of white space, line breaks included, so the rows may
    // stand on separate lines.
    int const converted = std::swscanf(text.wideStr(), L"%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2],
                                       &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    // With fewer numbers the rest of `v` is uninitialised, so the count must be tested before the
    // transform is built.
    if (converted != 12) {
        return false;
    }
    // For example "1 0 0 5 0 1 0 6 0 0 1 7" is the identity rotation with the translation (5, 6,
    // 7).
    tm = AffineTm(Float4(v[0], v[1], v[2], v[3]), Float4(v[4], v[5], v[6], v[7]), Float4(v[8], v[9], v[10], v[11]));
    return true;
}

// The overloads of readValue let readAnimated parse points, directions and transforms with the
// same code.
bool readValue(String const& text, Pos& value) {
    return fromStr(text, value);
}

bool readValue(String const& text, Dir& value) {
    return fromStr(text, value);
}

bool readValue(String const& text, AffineTm& value) {
    return readTransform(text, value);
}

enum class ReadResult { MISSING, INVALID, READ };

// What a list of 0 samples gives. A field of the camera drops its samples and keeps its static
// value. A transform ("tm") or perspective up direction ("roll") is read into a value of its own,
// which would have none: that list fails with a message naming the element.
enum class NoSamples { KEEP_STATIC, REFUSE };

// One placement element of the camera: its text as a static value, or one "animatedXyz" or
// "animatedTm" child with "samples" equal to its number of "sample" children. The destination is
// changed only when the whole element was read.
template <typename T>
ReadResult readAnimated(XmlValidator const& validator, XmlReaderNode const& camera, char const* name,
                        wchar_t const* animatedName, AnimatedType<T>& destination,
                        NoSamples const noSamples = NoSamples::KEEP_STATIC) {
    XmlReaderNode const* const element = camera.getChild(name);
    if (element == nullptr) {
        return ReadResult::MISSING;
    }
    // All reading goes into this copy. If the third of four samples is unreadable, the first two
    // are discarded with it and the destination keeps its old value.
    AnimatedType<T> result = destination;
    int const childCount = element->getNumChildren();
    if (childCount == 0) {
        T value = result.staticValue();
        if (!readValue(element->getValue(), value)) {
            return ReadResult::INVALID;
        }
        // Plain text gives a static value, replacing samples the field may have held from an
        // earlier camera.
        result.setStatic(value);
    } else if (childCount >= 2) {
        return ReadResult::INVALID;
    } else {
        XmlReaderNode const& animated = *element->getFirstChild();
        String samplesText;
        int samples = 0;
        // The tests run from left to right: the attribute must exist before its text is converted,
        // and the converted number before it is compared. A list with samples='3' and two children
        // is invalid. As a number of children is not negative, a negative "samples" is refused
        // too.
        if (!Detail::equalsIgnoringAsciiCase(animated.getName(), animatedName) ||
            !animated.tryGetAttribute("samples", samplesText) || !fromStr(samplesText, samples) ||
            samples != animated.getNumChildren()) {
            return ReadResult::INVALID;
        }
        // Reached only when the list is well formed and empty. It fails here, with its own
        // message, because returning INVALID would give the caller's general one.
        if (samples == 0 && noSamples == NoSamples::REFUSE) {
            validator.fail(animated, "Invalid camera " + String(name) + " definition: '" + String(animatedName) +
                                         "' with samples='0' gives no value; it needs at least one sample");
        }
        if (samples >= 2) {
            result.samples().resize(samples, false);
        } else {
            // Assigning the static value to itself looks idle, but it drops the samples copied
            // from the destination, so a list of 0 or 1 samples ends up static.
            result.setStatic(result.staticValue());
        }
        int index = 0;
        for (XmlReaderNode const* sample = animated.getFirstChild(); sample != nullptr;
             sample = sample->getNextSibling(), ++index) {
            // A list of one sample is stored as the static value, the same as if its text had been
            // written without the list.
            T& slot = samples >= 2 ? result.sample(index) : result.staticValue();
            if (!Detail::equalsIgnoringAsciiCase(sample->getName(), L"sample") ||
                !readValue(sample->getValue(), slot)) {
                return ReadResult::INVALID;
            }
        }
    }
    // The only write to the destination, made after the last sample has been read.
    destination = result;
    return ReadResult::READ;
}

// A placement field of the camera: missing or invalid fail.
template <typename T>
bool readField(XmlValidator const& validator, XmlReaderNode const& camera, char const* name,
               wchar_t const* animatedName, AnimatedType<T>& field) {
    // Only reports success or failure; the caller raises the error, as the wording differs between
    // camera classes.
    return readAnimated(validator, camera, name, animatedName, field) == ReadResult::READ;
}

// A transform or up direction read into a temporary that the camera is made from: missing or
// invalid fail, and so does a list of 0 samples.
template <typename T>
bool readTemporary(XmlValidator const& validator, XmlReaderNode const& camera, char const* name,
                   wchar_t const* animatedName, AnimatedType<T>& value) {
    return readAnimated(validator, camera, name, animatedName, value, NoSamples::REFUSE) == ReadResult::READ;
}

// `value` at every one of `sampleCount` samples; static for fewer than two.
AnimatedType<float> spread(float const value, int const sampleCount) {
    // The static value is set as well, so it agrees with the samples whichever of them is read.
    AnimatedType<float> result(value);
    if (sampleCount >= 2) {
        result.samples().resize(sampleCount, false);
        std::fill(result.samples().begin(), result.samples().end(), value);
    }
    return result;
}

// An animated target or up direction must have the origin's samples; a static one holds for all.
template <typename T>
bool matchesOrigin(AnimatedType<T> const& value, AnimatedType<Pos> const& origin) {
    return value.isStatic() || value.sampleCount() == origin.sampleCount();
}

Pos originAtMidShutter(AnimatedType<Pos> const& origin) {
    int const count = origin.sampleCount();
    if (count == 0) {
        return origin.staticValue();
    }
    // The middle of the shutter as a position in the sample list. Four samples give t = 1.5, so i
    // = 1 and f = 0.5: halfway between samples 1 and 2. Three samples give t = 1 and f = 0:
    // exactly sample 1.
    float const t = 0.5f * float(count - 1);
    int const i = std::min(int(t), count - 1);
    float const f = t - float(i);
    // True only for a list of one sample, which has no neighbour to blend with.
    if (i + 1 >= count) {
        return origin.sample(i);
    }
    Pos const& a = origin.sample(i);
    Pos const& b = origin.sample(i + 1);
    return Pos((1.f - f) * a.x + f * b.x, (1.f - f) * a.y + f * b.y, (1.f - f) * a.z + f * b.z);
}

void readPerspective(XmlValidator& validator, XmlReaderNode const& camera, CameraData& data) {
    // All placement children are optional here because there are three ways to place the camera:
    // "tm"; "origin", "target" and "roll"; or "origin", "target", "xVect" and "yVect". The code
    // below checks that one of them is complete, trying them in this order.
    validator.validateChildren(camera, {Child("fov", 0, 1, LEAF_FLOAT), Child("width", 0, 1, LEAF_FLOAT),
                                        Child("fstop", 0, 1, LEAF_FLOAT), Child("filmWidth", 0, 1, LEAF_FLOAT),
                                        Child("focalDist", 0, 1, LEAF_FLOAT), Child("bokehPolygonal", 0, 1, COMPOUND),
                                        Child("origin", 0, 1, NONE), Child("target", 0, 1, NONE),
                                        Child("roll", 0, 1, NONE), Child("tm", 0, 1, NONE), Child("xVect", 0, 1, NONE),
                                        Child("yVect", 0, 1, NONE), Child("minT", 0, 1, LEAF_FLOAT),
                                        Child("maxT", 0, 1, LEAF_FLOAT), Child("region", 0, 1, COMPOUND)});

    // Without "fov" the camera keeps the field of view it had.
    XmlReaderNode const* const fovElement = camera.getChild("fov");
    Optional<float> angle;
    if (fovElement != nullptr) {
        float const degrees = readFloat(*fovElement);
        require(validator, *fovElement, CameraChecks::fieldOfView(degrees));
        angle = degrees * DEGREES_TO_RADIANS;
    }
    // A written angle is repeated for the given number of samples. Without one, the camera's
    // present field of view is handed on as it is, whatever the count.
    auto const fieldOfView = [&](int const sampleCount) {
        return angle.hasValue() ? spread(angle.value(), sampleCount) : data.fov;
    };

    // With "tm" present the other placement elements are not read.
    if (XmlReaderNode const* const tmElement = camera.getChild("tm")) {
        AnimatedType<AffineTm> transform;
        if (!readTemporary(validator, camera, "tm", L"animatedTm", transform)) {
            validator.fail(*tmElement, "Invalid camera TM definition");
        }
        data.createPerspective(transform, fieldOfView(transform.sampleCount()));
        // The checks follow the creation because the origin, target and image axes come out of the
        // transform. The axes are looked at only if the points are usable, so the first fault is
        // the one reported.
        String fault = CameraChecks::placement(data.origin, data.target);
        if (fault.isEmpty()) {
            fault = CameraChecks::imageAxes(data);
        }
        requireTransformFrame(validator, *tmElement, fault);
        return;
    }

    // The origin is read before the target's samples are compared with it; the other order would
    // compare with the samples of the earlier camera.
    if (!readField(validator, camera, "origin", L"animatedXyz", data.origin) ||
        !readField(validator, camera, "target", L"animatedXyz", data.target) ||
        !matchesOrigin(data.target, data.origin)) {
        validator.fail(camera, "Invalid/missing camera target or roll definition");
    }

    if (XmlReaderNode const* const rollElement = camera.getChild("roll")) {
        AnimatedType<Dir> up;
        if (!readTemporary(validator, camera, "roll", L"animatedXyz", up)) {
            validator.fail(*rollElement, "Invalid camera roll definition");
        }
        if (!matchesOrigin(up, data.origin)) {
            validator.fail(camera, "Invalid/missing camera target or roll definition");
        }
        // Checked before the camera is made, unlike with "tm", because the points and the up
        // direction are already known here.
        require(validator, *rollElement, CameraChecks::placement(data.origin, data.target, up));
        // Copies, so that createPerspective does not read its arguments from the same fields of
        // `data` that it is filling.
        AnimatedType<Pos> const origin = data.origin;
        AnimatedType<Pos> const target = data.target;
        data.createPerspective(origin, target, up, fieldOfView(origin.sampleCount()));
        return;
    }

    // Without "roll" the image axes are taken as written, so both are required.
    if (!readField(validator, camera, "xVect", L"animatedXyz", data.xVect) ||
        !readField(validator, camera, "yVect", L"animatedXyz", data.yVect)) {
        validator.fail(camera, "Invalid/missing camera xVect/yVect definition");
    }
    require(validator, camera, CameraChecks::placement(data.origin, data.target));
    require(validator, camera, CameraChecks::imageAxes(data));
    // This way of placing the camera makes no createPerspective call, so the field of view and the
    // type are set here.
    data.fov = fieldOfView(data.origin.sampleCount());
    data.type = CameraType::Perspective;
}

void readOrtho(XmlValidator& validator, XmlReaderNode const& camera, CameraData& data) {
    validator.validateChildren(camera, {Child("origin", 0, 1, NONE), Child("target", 0, 1, NONE),
                                        Child("roll", 0, 1, NONE), Child("tm", 0, 1, NONE),
                                        Child("width", 1, 1, LEAF_FLOAT), Child("minT", 0, 1, LEAF_FLOAT),
                                        Child("maxT", 0, 1, LEAF_FLOAT), Child("region", 0, 1, COMPOUND)});
    // The table requires one "width", so the child is there to dereference.
    XmlReaderNode const& widthElement = *camera.getChild("width");
    float const width = readFloat(widthElement);

    if (XmlReaderNode const* const tmElement = camera.getChild("tm")) {
        AnimatedType<AffineTm> transform;
        if (!readTemporary(validator, camera, "tm", L"animatedTm", transform)) {
            validator.fail(*tmElement, "Invalid camera TM definition");
        }
        data.createOrtho(transform, width);
        // The origin, target and up direction exist only after createOrtho has taken the transform
        // apart. A fault in them is blamed on "tm", one in the width on its own element.
        requireTransformFrame(validator, *tmElement, CameraChecks::placement(data.origin, data.target, data.orthoRoll));
        require(validator, widthElement, CameraChecks::orthoWidth(data.width));
        return;
    }

    if (!readField(validator, camera, "origin", L"animatedXyz", data.origin)) {
        validator.fail(camera, "Invalid/missing camera origin definition");
    }
    if (!readField(validator, camera, "target", L"animatedXyz", data.target)) {
        validator.fail(camera, "Invalid/missing camera target definition");
    }
    if (!readField(validator, camera, "roll", L"animatedXyz", data.orthoRoll)) {
        validator.fail(camera, "Invalid/missing camera roll definition");
    }
    require(validator, camera, CameraChecks::placement(data.origin, data.target, data.orthoRoll));
    // One width is written for the whole camera, so it is repeated for each sample of the origin.
    // This has to follow the reading of the origin, whose sample count it uses.
    data.width = spread(width, data.origin.sampleCount());
    require(validator, widthElement, CameraChecks::orthoWidth(data.width));
    data.type = CameraType::Orthographic;
}

// Spherical and cylindrical cameras pass over an unreadable placement element without a message and
// keep the value they had; a placement that gives no view frame fails.
void readPanorama(XmlValidator& validator, XmlReaderNode const& camera, CameraData& data, bool const cylindrical) {
    // The two tables differ only in "height", which a cylindrical camera must have and a spherical
    // one may not.
    if (cylindrical) {
        validator.validateChildren(camera,
                                   {Child("origin", 1, 1, NONE), Child("target", 1, 1, NONE), Child("roll", 1, 1, NONE),
                                    Child("height", 1, 1, LEAF_FLOAT), Child("minT", 0, 1, LEAF_FLOAT),
                                    Child("maxT", 0, 1, LEAF_FLOAT), Child("region", 0, 1, COMPOUND)});
    } else {
        validator.validateChildren(camera, {Child("origin", 1, 1, NONE), Child("target", 1, 1, NONE),
                                            Child("roll", 1, 1, NONE), Child("minT", 0, 1, LEAF_FLOAT),
                                            Child("maxT", 0, 1, LEAF_FLOAT), Child("region", 0, 1, COMPOUND)});
    }
    readAnimated(validator, camera, "origin", L"animatedXyz", data.origin);
    readAnimated(validator, camera, "target", L"animatedXyz", data.target);
    // A reference into the camera, so the text is read straight into the field of this class; the
    // other class's up direction is left untouched.
    AnimatedType<Dir>& up = cylindrical ? data.cylindricalRoll : data.sphericalRoll;
    readAnimated(validator, camera, "roll", L"animatedXyz", up);
    // Runs on whatever the fields hold now, values kept from before included, so an unreadable
    // element still ends in an error if the combination gives no view.
    require(validator, camera, CameraChecks::placement(data.origin, data.target, up));
    if (cylindrical) {
        XmlReaderNode const& heightElement = *camera.getChild("height");
        data.height = readFloat(heightElement);
        require(validator, heightElement, CameraChecks::cylinderHeight(data.height));
    }
    data.type = cylindrical ? CameraType::Cylindrical : CameraType::Spherical;
}

// The near and far limits of camera rays; each refused limit fails on its own element, or on the
// camera when the other limit, kept from before, is the one written.
void readRayLimits(XmlValidator const& validator, XmlReaderNode const& camera, CameraData& data) {
    XmlReaderNode const* const nearElement = camera.getChild("minT");
    XmlReaderNode const* const farElement = camera.getChild("maxT");
    if (nearElement != nullptr) {
        data.minT = readFloat(*nearElement);
        // The near limit is judged before the far one, which is measured against it.
        require(validator, *nearElement, CameraChecks::nearLimit(data.minT));
    }
    if (farElement != nullptr) {
        data.maxT = readFloat(*farElement);
    }
    // Tested even when "maxT" is absent, since a new near limit can pass a far limit kept from
    // before: with a kept maxT of 3, a written minT of 5 fails, and the error is put on the camera
    // element.
    require(validator, farElement != nullptr ? *farElement : camera, CameraChecks::farLimit(data.minT, data.maxT));
}

void readRegion(XmlValidator& validator, XmlReaderNode const& region, CameraData& data) {
    validator.validateChildren(region, {Child("startX", 1, 1, LEAF_FLOAT), Child("startY", 1, 1, LEAF_FLOAT),
                                        Child("endX", 1, 1, LEAF_FLOAT), Child("endY", 1, 1, LEAF_FLOAT),
                                        Child("originalAspectRatio", 0, 1, Flags<F>(F::FLOAT))});
    validator.validateNode(region, COMPOUND | F::NO_ATTRIBUTES);
    // The four bounds are required by the table, so each child is there to dereference.
    data.regionStart.x = readFloat(*region.getChild("startX"));
    data.regionStart.y = readFloat(*region.getChild("startY"));
    data.regionEnd.x = readFloat(*region.getChild("endX"));
    data.regionEnd.y = readFloat(*region.getChild("endY"));
    require(validator, region, CameraChecks::region(data.regionStart, data.regionEnd));
    // Without this child the ratio stays the image's own, set by parseCamera before any child is
    // read.
    if (XmlReaderNode const* const ratio = region.getChild("originalAspectRatio")) {
        data.originalAspectRatio = readFloat(*ratio);
        require(validator, *ratio, CameraChecks::aspectRatio(data.originalAspectRatio));
    }
}

// The blade polygon of the aperture; a count that makes no polygon, or that the description
// cannot hold, fails.
void readBokeh(XmlValidator& validator, XmlReaderNode const& bokeh, CameraData& data) {
    // Setting the flags before the checks does no harm: a failure abandons the copy of the camera
    // that holds them.
    data.dofEnabled = true;
    data.bokehPolygonal = true;
    validator.validateChildren(bokeh, {Child("blades", 1, 1, F::LEAF | F::UINT), Child("rotation", 1, 1, LEAF_FLOAT)});
    validator.validateNode(bokeh, COMPOUND | F::NO_ATTRIBUTES);
    XmlReaderNode const& blades = *bokeh.getChild("blades");
    // The text is checked before the conversion into data.blades, whose type may hold a smaller
    // range than the check reads with. After it, the count is known to fit.
    require(validator, blades, CameraChecks::blades(blades.getValue()));
    fromStr(blades.getValue(), data.blades);
    // Written in degrees and stored in radians: 90 becomes about 1.5708.
    data.rotation = readFloat(*bokeh.getChild("rotation")) * DEGREES_TO_RADIANS;
}

void readCommon(XmlValidator& validator, XmlReaderNode const& camera, CameraData& data) {
    // Needs the final origin, so this function must run after the reader of the camera class.
    Pos const centre = originAtMidShutter(data.origin);
    // The default focal distance is the mean size of the origin's coordinates, but at least 10. An
    // origin of (30, -60, 90) gives 180 / 3 = 60; (3, 4, 5) gives 4, raised to 10. It replaces the
    // distance of an earlier camera in any case.
    float const distance = std::max(10.f, (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z)) / 3.f);
    data.focalDist = spread(distance, data.origin.sampleCount());

    // Only the perspective table lists the depth of field children, at most one of each, so these
    // loops run once at most and not at all for the other classes. Any one of the three switches
    // depth of field on; without them the flag keeps its earlier state.
    for (XmlReaderNode const& element : camera.getAllChildren("fstop")) {
        data.fstop = readFloat(element);
        require(validator, element, CameraChecks::fstop(data.fstop));
        data.dofEnabled = true;
    }
    for (XmlReaderNode const& element : camera.getAllChildren("filmWidth")) {
        data.filmWidth = readFloat(element);
        require(validator, element, CameraChecks::filmWidth(data.filmWidth));
        data.dofEnabled = true;
    }
    for (XmlReaderNode const& element : camera.getAllChildren("focalDist")) {
        // Replaces the default with its samples: a written distance is static and holds for the
        // whole shutter.
        data.focalDist.setStatic(readFloat(element));
        require(validator, element, CameraChecks::focalDistance(data.focalDist.staticValue()));
        data.dofEnabled = true;
    }
    readRayLimits(validator, camera, data);
    for (XmlReaderNode const& region : camera.getAllChildren("region")) {
        readRegion(validator, region, data);
    }
    // Comes after the depth of field values but does not depend on them: an aperture polygon alone
    // also enables depth of field.
    for (XmlReaderNode const& bokeh : camera.getAllChildren("bokehPolygonal")) {
        readBokeh(validator, bokeh, data);
    }
}

} // namespace

void ScnParserXml::parseCamera(XmlValidator& validator, XmlReaderNode const& camera) {
    CameraData& sceneCamera = mContext->scene->getCamera();
    // All readers work on this copy. They report errors by throwing, and the scene's camera must
    // not be left half changed.
    CameraData data(sceneCamera);
    // These two values are reset for each camera element, not inherited from the earlier camera.
    // The aspect ratio may still be replaced by "region".
    data.orthoInfinite = true;
    data.originalAspectRatio = imageAspectRatio(*mContext->settings);

    String type;
    // Asked for before the attributes are validated, so that a missing "class" gets this message.
    if (!camera.tryGetAttribute("class", type)) {
        validator.fail(camera, "Required attribute 'class' not found");
    }
    validator.validateAttributes(camera, {XmlValidator::AllowedAttribute("class", F::STRING | F::MANDATORY)});
    validator.validateNode(camera, COMPOUND);

    // The case of ASCII letters does not matter: "Ortho" and "ortho" name the same class.
    if (Detail::equalsIgnoringAsciiCase(type, L"perspective")) {
        readPerspective(validator, camera, data);
    } else if (Detail::equalsIgnoringAsciiCase(type, L"ortho")) {
        readOrtho(validator, camera, data);
    } else if (Detail::equalsIgnoringAsciiCase(type, L"spherical")) {
        readPanorama(validator, camera, data, false);
    } else if (Detail::equalsIgnoringAsciiCase(type, L"cylindrical")) {
        readPanorama(validator, camera, data, true);
    } else {
        validator.fail(camera, "Invalid Camera type '" + type + "'");
    }
    readCommon(validator, camera, data);
    // The only write to the scene's camera, reached when no check has thrown.
    sceneCamera = data;
}

} // namespace Tessra
