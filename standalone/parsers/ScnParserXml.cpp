/*
 * Turns the text of an XML scene into the content of one render run's Context. The root's children
 * are first checked for name and count; then one reader per kind of element runs in a fixed order,
 * because later readers use what earlier ones stored. Settings come first, and the material
 * parsers created here all write to and read from the same naming, map and material tables of the
 * Context. Configuration text is filtered line by line before it reaches the settings. Fatal
 * problems leave by exception, while a refused configuration line costs a warning and parsing goes
 * on.
 */
#include "standalone/parsers/ScnParserXml.h"

#include "base/common/Exception.h"
#include "base/common/Optional.h"
#include "base/io/ArrayInputStream.h"
#include "base/io/TextInputStream.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/api/IScene.h"
#include "renderer/scene/Sun.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/settings/ConfParser.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/shaders/SkyShader.h"
#include "standalone/maps/SkyMap.h"
#include "standalone/parsers/CameraValues.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/GeometryGroups.h"
#include "standalone/parsers/LightChecks.h"
#include "standalone/parsers/MaterialLibrary.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;
using Child = XmlValidator::AllowedChild;

// Side of the square sun texture in pixels; a textured sun therefore evaluates and rescales 200 *
// 200 = 40000 pixels while the scene is parsed.
constexpr int SUN_TEXTURE_SIZE = 200;

// Settings that make the renderer write or delete files. A scene's own configuration files may not
// set them: a scene from elsewhere must never overwrite the user's files.
constexpr char const* OUTPUT_PATH_SETTINGS[] = {"system.sceneReportFile", "system.sceneExportPath",
                                                "system.workingDirectory", "gi.rcache.file",
                                                "gi.ic.incrementalFilename"};
// Switches that make the renderer write a file: like the paths, not the scene's to turn on.
constexpr char const* FILE_WRITING_SWITCHES[] = {"gi.rcache.save", "gi.ic.incrementalBuild",
                                                 "system.vfbHistoryAutosave"};

// The setting a configuration line sets, as ConfParser reads it ("TYPE NAME = VALUE"); null for
// empty, comment and unreadable lines.
PropertyDescriptor const* settingOfLine(String line) {
    // The line is a by-value parameter, so trimming here leaves the caller's text, which may still
    // be passed on to ConfParser, as it was.
    line.trim();
    if (line.isEmpty() || line[0] == L'#') {
        return nullptr;
    }
    std::wistringstream stream(std::wstring(line.wideStr(), std::size_t(line.length())));
    // The classic locale keeps the splitting at white space independent of the process's global
    // locale.
    stream.imbue(std::locale::classic());
    std::wstring type;
    std::wstring name;
    stream >> type >> name;
    // Extraction fails when the line has fewer than two words, so a lone "int" counts as setting
    // nothing.
    if (stream.fail()) {
        return nullptr;
    }
    // The name may be written against its value: "bool gi.rcache.save=true" yields the word
    // "gi.rcache.save=true", which is cut at the '='. Without a '=' in the word, find returns npos
    // and substr keeps the whole word.
    std::size_t const equals = name.find(L'=');
    return PropertyDescriptor::get(String(name.substr(0, equals).c_str()));
}

// The name of the setting of `names` that the line sets, or nothing.
template <std::size_t N>
Optional<String> settingOfLineAmong(String const& line, char const* const (&names)[N]) {
    PropertyDescriptor const* const descriptor = settingOfLine(line);
    if (descriptor == nullptr) {
        return Optional<String>();
    }
    for (char const* const name : names) {
        // Descriptors are compared, not texts, so whatever spelling the lookup resolves to the
        // same setting is matched too. The descriptor of the line is known to be non-null here, so
        // a listed name without a descriptor cannot match by accident.
        if (PropertyDescriptor::get(String(name)) == descriptor) {
            return Optional<String>(descriptor->name);
        }
    }
    return Optional<String>();
}

// A text stream over the text, so that ConfParser reads it as it reads a file.
Io::TextInputStream textStream(String const& text) {
    String::CharArray<char> const utf8 = String::toNative(text);
    Io::ArrayInputStream<>::Bytes bytes;
    // The count includes the terminating zero, which must not become part of the stream: "abc" has
    // a count of 4 and gives 3 bytes. The test keeps an empty array from giving a size of -1.
    std::int64_t const size = utf8.count() > 0 ? utf8.count() - 1 : 0;
    bytes.resize(size, false);
    if (size > 0) {
        std::memcpy(bytes.data(), utf8.get(), std::size_t(size));
    }
    // The bytes are moved into the stream, so the result does not depend on the text passed in.
    return Io::TextInputStream(makeAutoPtr<Io::ArrayInputStream<>>(std::move(bytes)), Io::TextEncoding::Utf8);
}

// True when the text is "true" in any case or "1"; false for "false" in any case or "0"; the
// default otherwise.
bool readBool(XmlReaderNode const& element, bool const defaultValue) {
    // Callers pass the field's present value as the default, so unrecognized text leaves the field
    // unchanged.
    String const text = element.getValue();
    if (Detail::equalsIgnoringAsciiCase(text, L"true") || text == String("1")) {
        return true;
    }
    if (Detail::equalsIgnoringAsciiCase(text, L"false") || text == String("0")) {
        return false;
    }
    return defaultValue;
}

} // namespace

ScnParserXml::ScnParserXml(FilePath const& file, Abstract::Logger* const logger,
                           SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs)
    : XmlParserBase("XML-Scene", file, logger, vfs) {}

void ScnParserXml::parse(Context* const context) {
    // Stored before anything is read, because the element readers and context() reach the run
    // through this member.
    mContext = context;
    mContext->scene->setFileSystem(vfs());
    String const text = readFile();

    XmlReaderNode document;
    try {
        document = XmlReaderNode(text);
    } catch (Exception const&) {
        // Replaces the XML reader's exception with one that names this parser and the scene file.
        // reportFatal does not return, so the code below works on a parsed document.
        reportFatal("Input XML is not well formed");
    }
    XmlReaderNode const* const scene = document.getFirstChild();
    // The count is tested first: with no child at all the condition is already true and the scene
    // pointer is not dereferenced.
    if (document.getNumChildren() != 1 || !Detail::equalsIgnoringAsciiCase(scene->getName(), L"scene")) {
        reportFatal("Input XML must contain a single root element called 'scene'");
    }

    XmlValidator validator("XML Scene", file());
    // The counts given here are what the code below relies on. "camera" is required exactly once,
    // so its pointer is dereferenced without a test, and the loops over kinds with a maximum of 1
    // run at most once.
    validator.validateChildren(
        *scene, {Child("confFile", 0, INT_MAX, F::LEAF | F::STRING), Child("mtlLib", 0, INT_MAX, F::LEAF | F::STRING),
                 Child("sun", 0, 1, Flags<F>(F::COMPOUND)), Child("environment", 0, 1, Flags<F>()),
                 Child("globalMedium", 0, 1, Flags<F>()), Child("camera", 1, 1, Flags<F>(F::COMPOUND)),
                 Child("geometryGroup", 0, INT_MAX, Flags<F>(F::COMPOUND)),
                 Child("renderElement", 0, INT_MAX, Flags<F>()), Child("renderSelected", 0, 1, Flags<F>(F::COMPOUND))});
    validator.validateNode(*scene, F::COMPOUND | F::NO_ATTRIBUTES);

    // Configuration files precede everything else because the material parsers are constructed
    // with these settings. Several files are applied in document order to the same settings
    // object.
    for (XmlReaderNode const& element : scene->getAllChildren("confFile")) {
        readConfFile(element);
    }
    for (XmlReaderNode const& element : scene->getAllChildren("mtlLib")) {
        readMaterialLibrary(element);
    }
    // The environment has to be read before the sun: a textured sun looks up the scene's
    // background to find the sky's parameters.
    for (XmlReaderNode const& element : scene->getAllChildren("environment")) {
        readEnvironment(validator, element);
    }
    for (XmlReaderNode const& element : scene->getAllChildren("sun")) {
        readSun(validator, element);
    }
    for (XmlReaderNode const& element : scene->getAllChildren("globalMedium")) {
        readGlobalMedium(validator, element);
    }
    parseCamera(validator, *scene->getChild("camera"));
    for (XmlReaderNode const& element : scene->getAllChildren("renderElement")) {
        parseRenderElement(validator, element);
    }
    // The groups are handed over in a single call rather than one at a time, so
    // parseGeometryGroups sees them all together.
    std::vector<XmlReaderNode const*> groups;
    for (XmlReaderNode const& element : scene->getAllChildren("geometryGroup")) {
        groups.push_back(&element);
    }
    if (!groups.empty()) {
        parseGeometryGroups(*this, validator, groups);
    }
    for (XmlReaderNode const& element : scene->getAllChildren("renderSelected")) {
        readRenderSelection(validator, element);
    }
}

// Reads the file twice over: first line by line to drop the settings a scene may not make, then as
// a filtered text given to ConfParser. The settings are not touched until the whole file has been
// filtered.
void ScnParserXml::readConfFile(XmlReaderNode const& element) {
    FilePath const path(element.getValue());
    AutoPtr<Io::SeekableBinaryInputStream> source = vfs()->openForReading(path);
    Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(std::move(source)), Io::TextEncoding::Detect);

    // Lines that set output paths are blanked, so the reader's line numbers stay those of the file.
    String kept;
    for (Optional<String> line = stream.readLine(); line.hasValue(); line = stream.readLine()) {
        Optional<String> const outputPath = settingOfLineAmong(line.value(), OUTPUT_PATH_SETTINGS);
        Optional<String> const writingSwitch = settingOfLineAmong(line.value(), FILE_WRITING_SWITCHES);
        if (outputPath.hasValue()) {
            reportProblem(false, "Configuration file '" + path.genericStr() + "' may not set the output path '" +
                                     outputPath.value() + "'; the line is ignored. Output paths are set on the " +
                                     "command line, in the application's configuration files or through the API.");
        } else if (writingSwitch.hasValue()) {
            reportProblem(false, "Configuration file '" + path.genericStr() + "' may not set '" +
                                     writingSwitch.value() + "', which makes the renderer write a file; the line " +
                                     "is ignored. It is set on the command line, in the application's " +
                                     "configuration files or through the API.");
        } else {
            kept += line.value();
        }
        kept += L'\n';
    }
    Io::TextInputStream filtered = textStream(kept);
    ConfParser().parseInputStream(filtered, mContext->settings, ConfParserFlag::LogErrors, mContext->logger, path);
}

void ScnParserXml::readMaterialLibrary(XmlReaderNode const& element) {
    // The parser gets the library's own path, so its diagnostics name the library and not the
    // scene. The tables are passed by pointer and belong to the Context, so the definitions
    // outlive this local parser.
    MtlParserXml parser(FilePath(element.getValue()), logger(), mContext->settings, &mContext->nodeNaming,
                        &mContext->mapDefinitions, &mContext->materialDefinitions, vfs());
    parser.setContext(mContext);
    loadMaterialLibrary(parser);
}

void ScnParserXml::readEnvironment(XmlValidator& validator, XmlReaderNode const& element) {
    // The element is part of the scene file, so the parser is given the scene's path for its
    // diagnostics and works on the node directly instead of loading a file.
    MtlParserXml parser(file(), mContext->logger, mContext->settings, &mContext->nodeNaming, &mContext->mapDefinitions,
                        &mContext->materialDefinitions, vfs());
    parser.setContext(mContext);
    ColorOrMap background = parser.parseMap(validator, element, SharedPtr<UvMapper>());
    // An empty string from the check means that the colour is acceptable; otherwise the string is
    // the message to report.
    String const fault = LightChecks::colour("environment color", background.color);
    if (!fault.isEmpty()) {
        validator.fail(element, fault);
    }
    mContext->scene->setBackground(background);
}

void ScnParserXml::readSun(XmlValidator& validator, XmlReaderNode const& element) {
    Flags<F> const leafBool = F::LEAF | F::BOOL;
    validator.validateChildren(element,
                               {Child("sizeMult", 0, 1, F::LEAF | F::FLOAT), Child("color", 1, 1, F::LEAF | F::COLOR),
                                Child("dirTo", 1, 1, F::LEAF | F::VECTOR), Child("visibleDirect", 0, 1, leafBool),
                                Child("visibleReflect", 0, 1, leafBool), Child("visibleRefract", 0, 1, leafBool),
                                Child("textured", 0, 1, leafBool)});
    validator.validateNode(element, F::COMPOUND | F::NO_ATTRIBUTES);

    // Everything is gathered in a local Sun whose initial values serve as defaults for absent
    // elements. The scene's sun is assigned in the last statement, so an exception on the way
    // leaves it as it was.
    Sun sun;
    sun.active = true;
    if (XmlReaderNode const* const size = element.getChild("sizeMult")) {
        fromStr(size->getValue(), sun.sizeMult);
    }
    // A Dir serves here as a carrier of three numbers, so that the colour is read by the
    // conversion for vectors and then copied component by component.
    Dir colour(sun.color.r, sun.color.g, sun.color.b);
    fromStr(element.getChild("color")->getValue(), colour);
    sun.color = Rgb(colour.x, colour.y, colour.z);
    String const colourFault = LightChecks::colour("sun color", sun.color);
    if (!colourFault.isEmpty()) {
        validator.fail(*element.getChild("color"), colourFault);
    }
    XmlReaderNode const& dirTo = *element.getChild("dirTo");
    fromStr(dirTo.getValue(), sun.dirTo);
    if (XmlReaderNode const* const flag = element.getChild("visibleDirect")) {
        sun.visibleDirect = readBool(*flag, sun.visibleDirect);
    }
    if (XmlReaderNode const* const flag = element.getChild("visibleReflect")) {
        sun.visibleReflect = readBool(*flag, sun.visibleReflect);
    }
    if (XmlReaderNode const* const flag = element.getChild("visibleRefract")) {
        sun.visibleRefract = readBool(*flag, sun.visibleRefract);
    }
    if (XmlReaderNode const* const flag = element.getChild("textured")) {
        sun.textured = readBool(*flag, sun.textured);
    }

    float const length = std::sqrt(sun.dirTo.x * sun.dirTo.x + sun.dirTo.y * sun.dirTo.y + sun.dirTo.z * sun.dirTo.z);
    // The negated comparison also rejects NaN, which a plain "length <= 0" would let through. The
    // finiteness test catches overflow: a component of 1e30 squares past the range of float and
    // makes the length infinite.
    if (!(length > 0.f) || !std::isfinite(length)) {
        validator.fail(dirTo, "The direction towards the sun must have a non-zero, finite length");
    }
    // Scales to unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). This must precede
    // the texture code, which hands the sun to the sky shader.
    sun.dirTo = Dir(sun.dirTo.x / length, sun.dirTo.y / length, sun.dirTo.z / length);

    if (sun.textured) {
        // Computed in double because the cosine of a small angle is so close to 1 that 1 - cos
        // would lose most of its digits in float.
        double const c1 = std::cos(double(Sun::PROJECTED_HALF_ANGLE));
        double const c2 = std::cos(double(sun.sizeMult * Sun::PROJECTED_HALF_ANGLE));
        sun.texture.resize(Pixel(SUN_TEXTURE_SIZE, SUN_TEXTURE_SIZE));
        SkyShader sky;
        Abstract::Map const* const background = mContext->scene->getBackground().map.get();
        // The cast gives null both for a background without a map and for a map of another type;
        // the shader is then initialized without sky parameters.
        SkyMap const* const skyMap = dynamic_cast<SkyMap const*>(background);
        sky.init(skyMap != nullptr ? &skyMap->params() : nullptr, &sun);
        sky.evalSunTexture(sun.texture);
        // A cone of half angle a covers a solid angle proportional to 1 - cos(a), so this is the
        // area of the normal disc over that of the resized one. A sizeMult of 1 gives 1; a
        // sizeMult of 2 gives about 1/4 for a small angle, so a larger disc is dimmer per pixel
        // and its total stays about the same.
        float const scale = float((1.0 - c1) / (1.0 - c2));
        Rgb* const pixels = sun.texture.data();
        for (std::int64_t i = 0; i < sun.texture.pixelCount(); ++i) {
            pixels[i] = Rgb(pixels[i].r * scale, pixels[i].g * scale, pixels[i].b * scale);
        }
    }
    mContext->scene->getSun() = sun;
}

void ScnParserXml::readGlobalMedium(XmlValidator& validator, XmlReaderNode const& element) {
    MtlParserXml parser(file(), mContext->logger, mContext->settings, &mContext->nodeNaming, &mContext->mapDefinitions,
                        &mContext->materialDefinitions, vfs());
    parser.setContext(mContext);
    XmlReaderNode const* const material = element.getChild("material");
    if (material == nullptr) {
        // Reported through the material parser, so the message carries that parser's name; it
        // throws, so the material is non-null below.
        parser.reportFatal("XML material definition is empty");
    }
    SharedPtr<IMaterialSet> const set = parser.parseMaterial(validator, *material);
    // The parser returns a set, of which the medium takes the first material.
    mContext->scene->setGlobalMedium(set->materials[0]);
}

void ScnParserXml::readRenderSelection(XmlValidator& validator, XmlReaderNode const& element) {
    // Runs last in parse and resolves its entries with the same nodeNaming that the material
    // parsers were given.
    mContext->scene->setRenderMask(parseExcludeList(validator, element, mContext->nodeNaming), true);
}

} // namespace Tessra
