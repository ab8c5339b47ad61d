// The application's maps written into an exported map library: read back with the application's
// parser, every map evaluates bit for bit like the original and writes the same library again.

#include "standalone/maps/AoMap.h"
#include "standalone/maps/ChannelMap.h"
#include "standalone/maps/DataMap.h"
#include "standalone/maps/FalloffMap.h"
#include "standalone/maps/GradientMap.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"
#include "standalone/maps/MixMap.h"
#include "standalone/maps/NoiseMap.h"
#include "standalone/maps/SelectMap.h"
#include "standalone/maps/SolidMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/LogMessage.h"
#include "renderer/exportText/ExportText.h"
#include "tests/standalone/maps/MapTestSupport.h"
#include "tests/standalone/maps/MapXml.h"
#include "tests/support/ExportFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::StubShadeContext;

// Shading points that tell maps apart: different map coordinates (inside and outside the unit
// square), footprints, normals, sides and ray directions.
std::vector<StubShadeContext> shadingPoints() {
    // Fields that are not set below keep the stub's defaults, so each point differs from the
    // others only where it is meant to.
    std::vector<StubShadeContext> points(4);
    points[0].mapCoords = Pos(0.3f, 0.7f, 0.1f);
    points[0].uvwDerivative = Dir(0.01f, 0.02f, 0.f);
    points[0].position = Pos(1.f, 2.f, 3.f);
    // Coordinates above 1 and below 0 make the wrap modes count; inside the unit square repeating,
    // mirroring and clamping could look alike.
    points[1].mapCoords = Pos(1.6f, -0.4f, 0.5f);
    points[1].backside = true;
    points[1].shadingNormal = Dir(0.f, 0.6f, 0.8f);
    points[1].ray = Ray(Pos(0.f, 0.f, 2.f), Dir(0.f, 0.6f, -0.8f));
    points[2].mapCoords = Pos(-2.25f, 3.1f, -0.7f);
    points[2].uvwDerivative = Dir(0.2f, 0.1f, 0.05f);
    points[2].position = Pos(-4.f, 0.5f, 0.25f);
    points[3].mapCoords = Pos(0.55f, 0.45f, 0.f);
    points[3].ray = Ray(Pos(1.f, 1.f, 1.f), Dir(0.6f, 0.f, 0.8f));
    // An environment hit takes its own path in some maps, such as the material mode of SelectMap,
    // so one of the points has to be one.
    points[3].type = HitType::ENVIRONMENT;
    return points;
}

std::uint32_t bits(float const value) {
    // Comparing bits is stricter than comparing floats in that 0 and -0 differ, and more useful in
    // that a NaN equals the same NaN.
    return std::bit_cast<std::uint32_t>(value);
}

// Every evaluation of the map at the point, in bits; an evaluation that throws gives its message.
std::vector<std::uint32_t> evaluations(Abstract::Map const& map, StubShadeContext const& point, std::string& error) {
    // A full run gives nine entries: four for the colour with alpha, two for mono with alpha and
    // three for the bump. If an evaluation throws, the entries gathered before it remain, so two
    // maps compare equal only if they fail at the same step.
    std::vector<std::uint32_t> result;
    try {
        // Starting at -1 makes an alpha that one map writes and the other leaves untouched show up
        // as a difference.
        float alpha = -1.f;
        Rgb const color = map.evalColor(point, nullptr, alpha);
        result.insert(result.end(), {bits(color.r), bits(color.g), bits(color.b), bits(alpha)});
        alpha = -1.f;
        float const mono = map.evalMono(point, nullptr, alpha);
        result.insert(result.end(), {bits(mono), bits(alpha)});
        Dir const bump = map.evalBump(point, nullptr);
        result.insert(result.end(), {bits(bump.x), bits(bump.y), bits(bump.z)});
    } catch (Exception const& e) {
        // The text is left alone when nothing throws, so callers pass in an empty string.
        // Exceptions of other types are not caught and fail the test.
        error = e.what();
    }
    return result;
}

// Whether two mappers map alike: every field equal, the transform by value, and the same record.
bool sameMapping(UvMapper const& a, UvMapper const& b) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // By value, 0 and -0 count as equal here, while a NaN entry makes the mappers differ
            // even from themselves.
            if (!(a.tm[row][column] == b.tm[row][column])) {
                return false;
            }
        }
    }
    // The host fields are the record that the transform is computed from. Equal transforms with
    // different records would evaluate alike and still be written differently by the next export.
    return a.mode == b.mode && a.mapChannel == b.mapChannel && a.wrapModeU == b.wrapModeU &&
           a.wrapModeV == b.wrapModeV && a.enviroMode == b.enviroMode && bits(a.enviroRotate) == bits(b.enviroRotate) &&
           bits(a.blur) == bits(b.blur) && a.host.scale == b.host.scale && a.host.offset == b.host.offset &&
           a.host.rotateZ == b.host.rotateZ && a.host.enviroRotate == b.host.enviroRotate &&
           a.host.useRealWorldScale == b.host.useRealWorldScale;
}

// A folder holding "texels.tga", a 2 x 2 image of four different colours and alphas, and the
// libraries that maps are built from.
class MapExportTest : public testing::Test {
protected:
    // The builder gets a library path inside the temporary folder, next to the image, so snippets
    // can name the image without a folder.
    MapExportTest() : builder(source.filePath("maps.mtl")) {
        std::uint8_t const tga[] = {0, 0, 2,  0,   0,  0,  0,  0,   0,   0,  0,   0,  2,   0,  2,   0,   32,
                                    8, 0, 64, 255, 77, 40, 80, 120, 255, 10, 200, 30, 128, 90, 160, 220, 10};
        // Binary mode matters: the data contains the byte 10, which text mode on Windows would
        // write as two bytes. The stream is a temporary, so the file is closed and complete when
        // the statement ends.
        std::ofstream(source.file("texels.tga"), std::ios::binary)
            .write(reinterpret_cast<char const*>(tga), sizeof(tga));
    }

    // The input of the colour-or-map element `xml`, read with the default mapping.
    ColorOrMap build(std::string const& xml) { return builder.parse(String(xml.c_str())); }

    // Writes the input into a fresh export and reads the reference back through the written library.
    struct RoundTrip {
        // Must stay declared before the reader, whose constructor argument is a path in this
        // folder; members are initialised in the order of their declaration.
        Testing::ExportFolder folder;
        // The text of the written library, kept for comparing two exports and for printing when a
        // check fails.
        std::string library;
        // The element that refers to the written definition.
        XmlWriterNode reference{"v", String()};
        Testing::MapBuilder reader;
        // What the reference gives when parsed again: a map, or only a constant if the definition
        // was a solid colour.
        ColorOrMap readBack;

        // The reader is placed at the exported library's own path, so that image paths written
        // relative to the library can be found again.
        RoundTrip() : reader(folder.folder.filePath(Testing::ExportFolder::MAPS_LIBRARY)) {}
    };

    // The order is fixed. The request fills in the reference, closing completes the library, and
    // the library has to be parsed before the reference, which only names a definition in it. The
    // folder is closed afterwards, so each export needs its own RoundTrip.
    static void exportInto(RoundTrip& trip, ColorOrMap const& input) {
        trip.folder.manager.requestColorOrMap(input, false, trip.reference);
        trip.folder.close();
        trip.library = trip.folder.mapsText();
        trip.reader.parser.parseLibrary(String(trip.library.c_str()));
        trip.readBack = trip.reader.parse(trip.reference.toString(false));
    }

    // The map of `xml` exported, read back and exported again: both maps give the same bits at
    // every shading point and both exports the same library.
    void expectRoundTrip(std::string const& xml) {
        // Adds the snippet to every failure reported below, since one test runs many snippets
        // through here.
        SCOPED_TRACE(xml);
        ColorOrMap const original = build(xml);
        // A fatal failure leaves only this function, so the remaining snippets of a calling loop
        // still run.
        ASSERT_TRUE(original.map);
        RoundTrip first;
        exportInto(first, original);
        // A map that could not be written is replaced by a fallback with a message. Without this
        // check such a case would fail later with a less telling difference.
        EXPECT_TRUE(first.folder.logger.messages().empty()) << first.library;
        ASSERT_TRUE(first.readBack.map) << first.library;
        // The casts rely on both maps deriving from MapBase, which holds the mapper. The mapping
        // is compared apart from the values because the sampled points might not reveal every
        // difference in it.
        EXPECT_TRUE(sameMapping(static_cast<MapBase const&>(*original.map).mapper(),
                                static_cast<MapBase const&>(*first.readBack.map).mapper()))
            << first.library;
        for (StubShadeContext const& point : shadingPoints()) {
            // Fresh for each point, so that a message from an earlier point cannot hide a missing
            // one.
            std::string originalError;
            std::string readBackError;
            EXPECT_EQ(evaluations(*original.map, point, originalError),
                      evaluations(*first.readBack.map, point, readBackError))
                << first.library;
            // A map may legitimately fail at a point, but then the one read back must fail with
            // the same message.
            EXPECT_EQ(originalError, readBackError);
        }
        // Exports the map that was read back, not the original. Equal text shows that writing and
        // reading have settled: a value that lost digits or an option that moved would change the
        // second library.
        RoundTrip second;
        exportInto(second, first.readBack);
        EXPECT_EQ(first.library, second.library);
    }

    // Declared before the builder because the constructor takes the builder's path from this
    // folder.
    Testing::TemporaryFolder source;
    Testing::MapBuilder builder;
};

// Attribute quotes are single here, which spares the snippets below the escaping and is equally
// valid XML.
std::string mapNode(std::string const& mapClass, std::string const& children) {
    return "<v><map class='" + mapClass + "'>" + children + "</map></v>";
}

// Takes the words from the table the parser itself uses, so a value added to an enum is covered by
// the loops below without a change to them.
template <typename E>
std::vector<std::string> words() {
    std::vector<std::string> result;
    for (String const& word : enumWords<E>()) {
        result.push_back(word.asciiStr());
    }
    return result;
}

// Builds one long list of snippets and sends each through the full round trip. The fixed snippets
// cover the classes and their numeric options; the loops after them add one snippet for each word
// of an enum.
TEST_F(MapExportTest, EveryMapClassAndOptionReadsBackAlike) {
    std::string const texture = "<map class='texture'><image>texels.tga</image></map>";
    std::string const noise = "<map class='noise'><type>perlin</type><size>0.3</size></map>";
    // Each value here is meant to differ from a plain mapping, and the wrap modes of the two axes
    // differ, so a field that is dropped or swapped shows.
    std::string const uvMap =
        "<uvMap><mode>uvw</mode><mapChannel>1</mapChannel><scale>2 3 1</scale><offset>0.1 -0.2 0</offset>"
        "<rotateZ>30</rotateZ><wrapModeU>Mirror</wrapModeU><wrapModeV>Clamp</wrapModeV><blur>0.5</blur></uvMap>";
    // Several classes appear once with few children and once with many, so options left out and
    // options written are both tried. Curve and interpolation points are out of order on purpose,
    // and two curve points share position 0.2, whose order has to survive the export.
    std::vector<std::string> cases = {
        mapNode("texture", "<image>texels.tga</image>"),
        mapNode("texture", "<image>texels.tga</image>" + uvMap +
                               "<gamma>2.2</gamma><bumpStrength>2</bumpStrength>"
                               "<crop><startX>0.1</startX><endX>0.9</endX><startY>0.2</startY><endY>0.8</endY></crop>"
                               "<placement><startX>0.3</startX><endX>0.7</endX><startY>0.4</startY>"
                               "<endY>0.6</endY></placement>"),
        mapNode("toneMap", "<child>" + texture +
                               "</child><alphaMultiplier>0.5</alphaMultiplier><multiplier>2 1 0.5</multiplier>"
                               "<offset>0.1 0 -0.1</offset><clamp>1</clamp><abs>true</abs><invert>1</invert>"
                               "<removeToneMapping>1</removeToneMapping>"),
        mapNode("toneMap", "<child>0.25 0.5 0.75</child>"),
        mapNode("curve", "<child>" + texture +
                             "</child><point position='0.8'>0.1</point><point position='0.2'>0.9</point>"
                             "<point position='0.2'>0.4</point>"),
        mapNode("interpolation", "<child>" + noise +
                                     "</child><point position='0.7'>1 0 0</point><point position='0.1'>" + texture +
                                     "</point><point position='0.4'>0.2</point>"),
        mapNode("select", "<mixMin>0.2</mixMin><mixMax>0.6</mixMax><mode>Primitive</mode><item>1 0 0</item><item>" +
                              texture + "</item><item>0.5</item>"),
        mapNode("frontBack", "<front>" + texture + "</front><back>0.1 0.2 0.3</back>"),
        mapNode("fresnel", "<child>" + noise + "</child><ior>1.33</ior>"),
        mapNode("fresnel", "<child>0.4</child><ior>2.5</ior>"),
        mapNode("channel", "<child>" + texture + "</child>"),
        mapNode("roundEdges", "<maxRadius>0.05</maxRadius>"),
        mapNode("roundEdges",
                "<mappedRadius>" + noise + "</mappedRadius><maxRadius>0.1</maxRadius><samples>4</samples>"),
        mapNode("ao", "<maxDistance>2</maxDistance>"),
        mapNode("ao", "<mappedDistance>" + noise +
                          "</mappedDistance><includeExclude><excluded>floor</excluded><excluded>wall</excluded>"
                          "</includeExclude><maxDistance>3</maxDistance><samples>8</samples>"
                          "<phongExponent>2</phongExponent><mixExponent>0.5</mixExponent><invert>1</invert>"
                          "<offset>0 0 0.1</offset>"),
        mapNode("ao", "<includeExclude><included>floor</included></includeExclude><maxDistance>1</maxDistance>"),
        mapNode("sky", "<groundColor>0.2 0.3 0.4</groundColor>"),
        mapNode("sky", "<turbidity>4</turbidity><groundColor>0.1 0.1 0.1</groundColor><multiplier>2</multiplier>"
                       "<horizonBlur>0.3</horizonBlur><skyAffectGround>0</skyAffectGround>"),
        mapNode("noise", "<type>perlin</type><size>0.5</size><levels>3.5</levels>" + uvMap + "<phase>1</phase>"),
        mapNode("checker", "<size>4</size>"),
        mapNode("normal", "<child>" + texture + "</child>"),
        mapNode("normal", "<child>0.5 0.5 1</child>" + uvMap),
        mapNode("wire", "<base>0.2</base>"),
        mapNode("wire", "<base>" + texture +
                            "</base><edge>1 0 0</edge><vertex>0 1 0</vertex><edgeWidth>0.1</edgeWidth>"
                            "<vertexWidth>0.2</vertexWidth><worldSpace>1</worldSpace>"),
        // A child without its own mapping inherits its parent's; exported, it carries it itself.
        mapNode("mix", uvMap + "<a>" + texture + "</a><b>" + noise + "</b><amountB>" + texture +
                           "</amountB><operation>mix</operation>"),
    };
    for (std::string const& word : words<TextureShader::InterpolationMode>()) {
        cases.push_back(mapNode("texture", "<image>texels.tga</image><interpolation>" + word + "</interpolation>"));
    }
    // amountB is always given because the word "mix" requires it; the other operations do not read
    // it.
    for (std::string const& word : words<MixMap::Operation>()) {
        cases.push_back(mapNode("mix", "<a>" + texture + "</a><b>0.3 0.6 0.9</b><amountB>0.25</amountB><operation>" +
                                           word + "</operation>"));
    }
    for (std::string const& word : words<SelectMap::Mode>()) {
        cases.push_back(mapNode("select", "<mode>" + word + "</mode><item>1 0 0</item><item>0 0 1</item>"));
    }
    // Each word is used for all five outputs at once, so one snippet per word covers every output
    // with every source.
    for (std::string const& word : words<ChannelMap::Source>()) {
        cases.push_back(mapNode("channel", "<child>" + texture + "</child><rSource>" + word + "</rSource><gSource>" +
                                               word + "</gSource><bSource>" + word + "</bSource><alphaSource>" + word +
                                               "</alphaSource><monoSource>" + word + "</monoSource>"));
    }
    for (std::string const& word : words<DataMap::Mode>()) {
        cases.push_back(mapNode("data", "<mode>" + word + "</mode>" + uvMap));
    }
    for (std::string const& word : words<GradientMap::Mode>()) {
        cases.push_back(mapNode("gradient", "<mode>" + word + "</mode>"));
    }
    // The axis already has length 1, since 0.36 + 0.64 = 1, so normalising it changes it by
    // rounding at most.
    for (std::string const& word : words<FalloffMap::Mode>()) {
        cases.push_back(mapNode("falloff", "<mode>" + word + "</mode><axis>0 0.6 0.8</axis><absValue>0</absValue>"));
    }
    for (std::string const& word : words<AoShader::ExcludeMode>()) {
        cases.push_back(mapNode("ao", "<maxDistance>1</maxDistance><excludeMode>" + word + "</excludeMode>"));
    }
    for (std::string const& word : words<NoiseMap::Type>()) {
        cases.push_back(mapNode("noise", "<type>" + word + "</type><size>0.25</size>"));
    }
    // The gradient along u needs no image and depends directly on the mapped coordinates, which
    // makes it a simple probe for the mapping modes.
    for (std::string const& word : words<UvMapper::MappingMode>()) {
        cases.push_back(mapNode("gradient", "<mode>u</mode><uvMap><mode>" + word + "</mode></uvMap>"));
    }
    // The rotation is read in degrees and held in radians, so these cases also try that conversion
    // along with each mode.
    for (std::string const& word : words<UvMapper::EnviroMode>()) {
        cases.push_back(mapNode("gradient", "<mode>v</mode><uvMap><mode>forceEnviro</mode><enviroMode>" + word +
                                                "</enviroMode><enviroRotate>45</enviroRotate></uvMap>"));
    }
    // Both axes get the same word here; unequal words are covered by the shared mapping snippet
    // above.
    for (std::string const& word : words<UvMapper::WrapMode>()) {
        cases.push_back(mapNode("texture", "<image>texels.tga</image><uvMap><mode>uvw</mode><wrapModeU>" + word +
                                               "</wrapModeU><wrapModeV>" + word +
                                               "</wrapModeV><useRealWorldScale>1</useRealWorldScale></uvMap>"));
    }
    for (std::string const& xml : cases) {
        expectRoundTrip(xml);
    }
}

// The written "map" element of the definition `name`, as the text of a one-element document.
String definitionOf(std::string const& library, std::string const& name) {
    // Local to this function, which is why the result is returned as text: nodes of this document
    // would not outlive it.
    XmlReaderNode const document{String(library.c_str())};
    for (XmlReaderNode const& definition : document.getFirstChild()->getAllChildren("mapDefinition")) {
        String value;
        // A definition without a name is skipped, and the first one with a matching name wins.
        if (definition.tryGetAttribute("name", value) && value == String(name.c_str())) {
            XmlWriterNode copy("copy", String());
            // Only the map element is copied, so the enclosing definition with its name does not
            // appear in the result.
            copy.addTree(*definition.getChild("map"));
            return copy.toString(false);
        }
    }
    // Reports the failure without ending the test. The empty map returned next keeps writtenMap
    // from dereferencing a missing element, and the checks that follow fail in the ordinary way.
    ADD_FAILURE() << "no definition " << name << " in " << library;
    return "<copy><map/></copy>";
}

// The "map" element of a text from definitionOf.
XmlReaderNode const& writtenMap(XmlReaderNode const& document) {
    // The reference points into the document, so the caller has to keep the document in a variable
    // while using it.
    return *document.getFirstChild()->getChild("map");
}

// Names come in document order, so comparing the list with an expected one checks the order of the
// written children too.
std::vector<std::string> childNames(XmlReaderNode const& map) {
    std::vector<std::string> names;
    map.enumerateChildren(
        makeWrapperFunction([&](XmlReaderNode const& child) { names.push_back(child.getName().asciiStr()); }));
    return names;
}

TEST_F(MapExportTest, TextureWritesTheChildrenThatDifferFromTheirDefaults) {
    RoundTrip trip;
    // The children are given in another order than the one expected below, which shows that the
    // writer follows its own order and not the source's.
    exportInto(trip, build(mapNode("texture", "<image>texels.tga</image><uvMap><mode>world</mode></uvMap>"
                                              "<interpolation>Bicubic</interpolation><bumpStrength>2</bumpStrength>"
                                              "<gamma>2.2</gamma>"
                                              "<placement><startX>0</startX><endX>1</endX><startY>0</startY>"
                                              "<endY>0.5</endY></placement>"
                                              "<crop><startX>0.1</startX><endX>0.9</endX><startY>0.2</startY>"
                                              "<endY>0.8</endY></crop>")));
    XmlReaderNode const written(definitionOf(trip.library, "TextureMap"));
    XmlReaderNode const& map = writtenMap(written);
    EXPECT_EQ(childNames(map), (std::vector<std::string>{"image", "uvMap", "gamma", "bumpStrength", "interpolation",
                                                         "crop", "placement"}));
    // The exporter places images in a subfolder of its own, and the library names them relative to
    // itself.
    EXPECT_EQ(map.getChild("image")->getValue(), String("assets/texels.tga"));
    EXPECT_EQ(map.getChild("gamma")->getValue(), String("2.2"));
    EXPECT_EQ(map.getChild("interpolation")->getValue(), String("Bicubic"));

    RoundTrip plain;
    // bumpStrength is stated explicitly but equals the default, so it must not be written: what
    // counts is the value, not its presence in the source.
    exportInto(plain, build(mapNode("texture", "<image>texels.tga</image><bumpStrength>1</bumpStrength>")));
    XmlReaderNode const plainWritten(definitionOf(plain.library, "TextureMap"));
    // The automatic gamma is written as the gamma the image resolved to.
    EXPECT_EQ(childNames(writtenMap(plainWritten)), (std::vector<std::string>{"image", "gamma"}));
}

TEST_F(MapExportTest, MappingValuesThatTheParserConvertsReadBackExactly) {
    RoundTrip trip;
    exportInto(trip, build(mapNode("gradient", "<mode>u</mode><uvMap><mode>forceEnviro</mode><mapChannel>2</mapChannel>"
                                               "<enviroRotate>180</enviroRotate><rotateZ>30</rotateZ>"
                                               "<useRealWorldScale>true</useRealWorldScale></uvMap>")));
    UvMapper const& mapper = static_cast<MapBase const&>(*trip.readBack.map).mapper();
    // 180 degrees become the float nearest to pi. The exact comparison fails if the export loses
    // even the last bit.
    EXPECT_EQ(mapper.enviroRotate, 3.1415927f);
    // The degrees are kept beside the radians. Written from here, the number is the one that was
    // read, while converting the radians back could round it.
    EXPECT_EQ(mapper.host.enviroRotate, 180.f);
    EXPECT_EQ(mapper.mapChannel, 2);
    EXPECT_TRUE(mapper.host.useRealWorldScale);
    EXPECT_EQ(mapper.mode, UvMapper::MappingMode::ForceEnviro);
    // Built again because the input given to the export above was a temporary.
    ColorOrMap const original =
        build(mapNode("gradient", "<mode>u</mode><uvMap><mode>forceEnviro</mode>"
                                  "<mapChannel>2</mapChannel><enviroRotate>180</enviroRotate>"
                                  "<rotateZ>30</rotateZ><useRealWorldScale>true</useRealWorldScale>"
                                  "</uvMap>"));
    // Compares the transforms in the exporter's own text form, which covers all entries at once
    // and prints both on failure.
    EXPECT_EQ(exportText(mapper.tm).asciiStr(),
              std::string(exportText(static_cast<MapBase const&>(*original.map).mapper().tm).asciiStr()));
}

TEST_F(MapExportTest, AChildInheritingItsParentsMappingCarriesItInItsOwnDefinition) {
    std::string const mix =
        mapNode("mix", "<uvMap><mode>uvw</mode><scale>2 2 1</scale><rotateZ>30</rotateZ><wrapModeU>Mirror</wrapModeU>"
                       "</uvMap><a><map class='texture'><image>texels.tga</image></map></a><b>0</b>"
                       "<operation>add</operation>");
    // Covers evaluation and a repeated export. The rest of the test looks at the written text to
    // see where the mapping ended up.
    expectRoundTrip(mix);
    RoundTrip trip;
    exportInto(trip, build(mix));
    XmlReaderNode const texture(definitionOf(trip.library, "TextureMap"));
    XmlReaderNode const* const uvMap = writtenMap(texture).getChild("uvMap");
    // Fatal, because the checks below dereference the element.
    ASSERT_NE(uvMap, nullptr) << trip.library;
    // Only values that differ from the defaults are written; wrapModeV and the offset, which the
    // source leaves out, do not appear.
    EXPECT_EQ(childNames(*uvMap), (std::vector<std::string>{"mode", "scale", "rotateZ", "wrapModeU"}));
    EXPECT_EQ(uvMap->getChild("scale")->getValue(), String("2 2 1"));
}

TEST_F(MapExportTest, ACheckerUnderAMappingItCannotWriteTakesTheExportersFallback) {
    // The checker has no mapping of its own and so takes over the tone map's scale, which its
    // written form has no place for.
    ColorOrMap const tone = build(mapNode(
        "toneMap", "<uvMap><mode>uvw</mode><scale>3 3 3</scale></uvMap><child><map class='checker'><size>2</size>"
                   "</map></child>"));
    RoundTrip trip;
    exportInto(trip, tone);
    XmlReaderNode const checker(definitionOf(trip.library, "CheckerMap"));
    XmlReaderNode const& map = writtenMap(checker);
    String mapClass;
    ASSERT_TRUE(map.tryGetAttribute("class", mapClass));
    // The fallback is told apart from a real solid map by its capital letter and by having no
    // children; a SolidMap writes its class as "solid".
    EXPECT_EQ(mapClass, String("Solid"));
    EXPECT_EQ(map.getNumChildren(), 0);
    // Exactly one message, so the tone map itself was exported without complaint. The check is
    // fatal because the next line reads the first message.
    ASSERT_EQ(trip.folder.logger.messages().size(), 1u);
    EXPECT_EQ(trip.folder.logger.messages()[0].id(), LogMessage::ID_UNSUPPORTED_MAP_EXPORT);

    // On the default mapping the checker writes itself.
    expectRoundTrip(mapNode("toneMap", "<child><map class='checker'><size>2</size></map></child>"));
}

TEST_F(MapExportTest, ASolidMapWritesItsColourAsTheSolidForm) {
    RoundTrip trip;
    // The constant beside the map is black, so the 0.7 read back can come only from the map. The
    // general round trip does not fit here, as it expects a map to come back.
    exportInto(trip, ColorOrMap(makeSharedPtr<SolidMap>(Rgb(0.7f)), Rgb(0.f)));
    XmlReaderNode const solid(definitionOf(trip.library, "SolidMap"));
    String mapClass;
    ASSERT_TRUE(writtenMap(solid).tryGetAttribute("class", mapClass));
    EXPECT_EQ(mapClass, String("solid"));
    // The solid form is read as a plain constant, so the map object is gone although its colour
    // survives.
    EXPECT_FALSE(trip.readBack.map);
    EXPECT_EQ(trip.readBack.color, Rgb(0.7f));
    EXPECT_TRUE(trip.folder.logger.messages().empty());
}

TEST_F(MapExportTest, ANodeListNamesEachNodeByItsHandle) {
    RoundTrip trip;
    // "wall" is listed first here, which decides the handles as well as the order in the written
    // list.
    exportInto(trip, build(mapNode("ao", "<includeExclude><excluded>wall</excluded><excluded>floor</excluded>"
                                         "</includeExclude><maxDistance>1</maxDistance>")));
    XmlReaderNode const ao(definitionOf(trip.library, "AoMap"));
    XmlReaderNode const& list = *writtenMap(ao).getChild("includeExclude");
    // The source's naming gave "wall" the handle 1 and "floor" 2.
    std::vector<std::string> names;
    for (XmlReaderNode const& node : list.getAllChildren("excluded")) {
        names.push_back(node.getValue().asciiStr());
    }
    // The handles are written as address text, so the expected strings are made with the same
    // function instead of being spelled out.
    EXPECT_EQ(names, (std::vector<std::string>{addressText(reinterpret_cast<void*>(1)).asciiStr(),
                                               addressText(reinterpret_cast<void*>(2)).asciiStr()}));
    ExcludedList const& readBack = static_cast<AoMap const&>(*trip.readBack.map).shader().getExcludeList();
    // The flag tells an including list from an excluding one; the written element name "excluded"
    // has to bring it back as false.
    EXPECT_FALSE(readBack.include);
    // Two distinct handle texts must stay two nodes and not collapse into one.
    EXPECT_EQ(readBack.nodes.size(), 2u);
}

TEST_F(MapExportTest, AMapperWhoseTransformItsRecordDoesNotGiveIsRefusedWithNothingWritten) {
    SharedPtr<UvMapper> mapper = makeSharedPtr<UvMapper>();
    // Sets the transform directly and leaves the host record at its defaults, so the two disagree.
    // Export writes the mapping from the record, which would silently give a different one.
    mapper->tm = AffineTm(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 2.f, 0.f, 0.f), Float4(0.f, 0.f, 2.f, 0.f));
    Testing::MapXml source("<map class='noise'><type>perlin</type><size>1</size></map>");
    NoiseMap const handMapped(source.validator, source.map(), mapper);
    Testing::ExportFolder folder;
    XmlWriterNode element("map", String());
    // Called on the map itself, without the manager's request, so the refusal is seen directly and
    // no fallback steps in.
    EXPECT_FALSE(handMapped.exportMap(folder.manager, element));
    // A refusal must come before anything is added, since a half-written element would get in the
    // way of whatever is written in its place.
    EXPECT_EQ(element.toString(false), XmlWriterNode("map", String()).toString(false));

    // The same transform made from a record is written.
    mapper->host.scale = Dir(0.5f, 0.5f, 0.5f);
    // Uses the same fields the record holds, so the exporter can derive this transform again and
    // accept it. Changing a field afterwards without recomputing would make the two disagree once
    // more.
    mapper->tm = UvMapper::computeHostTransform(mapper->host.scale, mapper->host.offset, 0.f, mapper->wrapModeU,
                                                mapper->wrapModeV, false);
    NoiseMap const recorded(source.validator, source.map(), mapper);
    // The element can be reused because the refused export left it empty.
    EXPECT_TRUE(recorded.exportMap(folder.manager, element));
}

} // namespace
} // namespace Tessra
