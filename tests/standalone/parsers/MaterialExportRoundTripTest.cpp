/*
 * Exports materials to a maps library and a materials library, reads both texts back with the
 * application's XML parser, and compares the result with what went in. A test builds a material in
 * memory, hands it to an export folder's manager, which fills in a reference node, and closes the
 * folder; only then does ReadBack parse the texts and look the material up by that reference. The
 * comparison functions walk materials, layers and nested maps recursively. Some tests export the
 * reread material a second time and expect identical text. The last test covers file copying
 * alone, from a pack file into the export's assets.
 */
#include "base/io/Vfs.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/materials/maps/DiffuseScMap.h"
#include "renderer/materials/maps/ProjMap.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "standalone/PackFileVfs.h"
#include "standalone/PackFileWriter.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/IesTransform.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/base/io/IesTestText.h"
#include "tests/support/ExportFolder.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace Tessra {
namespace {

using Testing::ExportFolder;
using Testing::readFile;
using Testing::writeFile;

// Registered during static initialisation, so it is in place before the test runner starts.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// The bytes are taken as UTF-8, which the profile name with a non-ASCII letter depends on.
FilePath pathOf(std::string const& text) {
    return FilePath(String::fromUtf8(text.c_str()));
}

// An export's two libraries read by the application's parser into one scene's definition
// tables, the maps first as a scene includes them. Files are read from the export folder.
class ReadBack {
public:
    // All members exist before the body runs, so both reads can use the file system and the
    // tables. Swapping the two reads would parse the materials while the map table is still empty.
    explicit ReadBack(ExportFolder const& folder)
        : files(makeSharedPtr<Io::DirectoryVfs>(pathOf(folder.folder.path().string()))) {
        read(ExportFolder::MAPS_LIBRARY, folder.mapsText());
        read(ExportFolder::MATERIALS_LIBRARY, folder.materialsText());
    }

    // The material a reference with this name reads as.
    SharedPtr<IMaterial> material(String const& name) const {
        // The table is keyed by the identifier form of a name, so a copy of the reference text
        // gets the same conversion before the lookup. The caller's string stays as written.
        String key = name;
        key.toIdentifier();
        return materials.at(key).set->materials[0];
    }

    // Public because a second export takes it as its source: paths in a reread material, such as
    // assets/lamp.ies, are relative to the first export's folder.
    SharedPtr<Io::Abstract::VirtualFileSystem> files;

private:
    void read(char const* const library, std::string const& text) {
        // Each library gets its own parser, but both write into the same three tables. That is how
        // a material finds maps parsed by the earlier call.
        MtlParserXml parser(FilePath(String(library)), nullptr, nullptr, &naming, &maps, &materials, files);
        parser.parseLibrary(String::fromUtf8(text.c_str()));
    }

    // Fresh for each ReadBack and shared by its two reads, so the ids of node names start anew.
    // The emission comparison relies on this for its include list.
    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
};

// Bit-for-bit comparison of everything an exported material can carry; maps compare by class
// and content, since reading makes new ones.
void expectSame(float const a, float const b, std::string const& where) {
    // Comparing bits is stricter than ==: 0 and -0 differ, while a NaN equals a NaN with the same
    // bits. The message prints the floats, since the integers alone would be hard to read.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << where << ": " << a << " vs " << b;
}

void expectSame(Rgb const& a, Rgb const& b, std::string const& where) {
    expectSame(a.r, b.r, where + ".r");
    expectSame(a.g, b.g, where + ".g");
    expectSame(a.b, b.b, where + ".b");
}

void expectSame(Float4 const& a, Float4 const& b, std::string const& where) {
    // Only the first three lanes count; a difference in the fourth goes unreported. Positions and
    // matrix rows are both compared this way.
    for (int lane = 0; lane < 3; ++lane) {
        expectSame(a[lane], b[lane], where + "[" + std::to_string(lane) + "]");
    }
}

// Declared ahead because the two functions call each other: a ColorOrMap may hold a map, and a map
// may hold further ColorOrMap values.
void expectSameMap(Abstract::Map const* a, Abstract::Map const* b, std::string const& where);

void expectSame(ColorOrMap const& a, ColorOrMap const& b, std::string const& where) {
    // The colour is compared even when a map is set, so an export that dropped the colour beneath
    // a map would fail.
    expectSame(a.color, b.color, where);
    expectSame(a.mono, b.mono, where + ".mono");
    expectSameMap(a.map.get(), b.map.get(), where + ".map");
}

void expectSameMap(Abstract::Map const* a, Abstract::Map const* b, std::string const& where) {
    // Two nulls pass and a single null fails. Returning here in both cases keeps the typeid
    // expressions below from dereferencing null.
    if (!a || !b) {
        EXPECT_EQ(a == nullptr, b == nullptr) << where;
        return;
    }
    // Requires the exact class, not a common base. Once it holds, the reference casts of b below
    // cannot throw. A failed ASSERT leaves only this function, so the caller goes on with its
    // other fields.
    ASSERT_EQ(typeid(*a), typeid(*b)) << where;
    if (auto const* switcher = dynamic_cast<RaySwitcherMap const*>(a)) {
        auto const& other = dynamic_cast<RaySwitcherMap const&>(*b);
        // Slots are compared whether or not they are overridden. For nestedSwitcher, which
        // overrides only REFLECT and DIRECT, the remaining slots must also come back with the same
        // contents.
        for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
            std::string const slot = where + "." + std::to_string(type);
            EXPECT_EQ(switcher->overridden[type], other.overridden[type]) << slot;
            expectSame(switcher->slots[type], other.slots[type], slot);
        }
    } else if (auto const* projection = dynamic_cast<ProjMap const*>(a)) {
        auto const& other = dynamic_cast<ProjMap const&>(*b);
        EXPECT_EQ(projection->projectMode, other.projectMode) << where;
        EXPECT_EQ(projection->offscreenHandling, other.offscreenHandling) << where;
        // In the other modes the offscreen colour may differ without failing the test.
        if (projection->offscreenHandling == ProjMap::OffscreenHandling::Override) {
            expectSame(projection->offscreen, other.offscreen, where + ".offscreen");
        }
        // Recursion ends at a map with no inner map, so the maps compared must not form a cycle.
        expectSameMap(projection->inner.get(), other.inner.get(), where + ".inner");
    } else if (auto const* diffuse = dynamic_cast<DiffuseScMap const*>(a)) {
        auto const& other = dynamic_cast<DiffuseScMap const&>(*b);
        expectSame(diffuse->scale, other.scale, where + ".scale");
        expectSameMap(diffuse->inner.get(), other.inner.get(), where + ".inner");
    } else {
        // A map class without a branch above fails instead of passing unchecked. A table row that
        // brings in a new class needs its comparison added here.
        ADD_FAILURE() << where << ": no comparison for " << typeid(*a).name();
    }
}

// Fields are listed by hand, so a field added to NativeMtlData needs its own line here; otherwise
// its loss in the export shows up only if it changes the text of the second export.
void expectSame(NativeMtlData const& a, NativeMtlData const& b, std::string const& where) {
    EXPECT_EQ(a.portal, b.portal) << where;
    EXPECT_EQ(a.countsAsSurface, b.countsAsSurface) << where;
    expectSame(a.opacity, b.opacity, where + " opacity");
    EXPECT_EQ(a.name, b.name) << where;
    EXPECT_EQ(a.gBufferId, b.gBufferId) << where;
    expectSame(a.diffuse, b.diffuse, where + " diffuse");
    expectSame(a.translucencyColor, b.translucencyColor, where + " translucencyColor");
    expectSame(a.reflectColor, b.reflectColor, where + " reflectColor");
    expectSame(a.refractColor, b.refractColor, where + " refractColor");
    expectSame(a.translucencyLevel, b.translucencyLevel, where + " translucencyLevel");
    expectSame(a.attenuationColor, b.attenuationColor, where + " attenuationColor");
    expectSame(a.volumeEmissionColor, b.volumeEmissionColor, where + " volumeEmissionColor");
    expectSame(a.scatteringAlbedo, b.scatteringAlbedo, where + " scatteringAlbedo");
    expectSame(a.attenuationDist, b.attenuationDist, where + " attenuationDist");
    expectSame(a.volumeEmissionDist, b.volumeEmissionDist, where + " volumeEmissionDist");
    expectSame(a.meanCosine, b.meanCosine, where + " meanCosine");
    EXPECT_EQ(a.sssMode, b.sssMode) << where;
    EXPECT_EQ(a.singleScatteringOnly, b.singleScatteringOnly) << where;
    expectSame(a.refractGlossiness, b.refractGlossiness, where + " refractGlossiness");
    expectSame(a.refractIor, b.refractIor, where + " refractIor");
    EXPECT_EQ(a.glassMode, b.glassMode) << where;
    expectSame(a.reflectGlossiness, b.reflectGlossiness, where + " reflectGlossiness");
    expectSame(a.anisotropy, b.anisotropy, where + " anisotropy");
    expectSame(a.anisoRotation, b.anisoRotation, where + " anisoRotation");
    expectSame(a.reflectIor, b.reflectIor, where + " reflectIor");
    EXPECT_EQ(a.bsdfType, b.bsdfType) << where;
    EXPECT_EQ(a.anisotropyOrientationMode, b.anisotropyOrientationMode) << where;
    EXPECT_EQ(a.anisotropyOrientationMappingChannel, b.anisotropyOrientationMappingChannel) << where;

    NativeMtlData::Emission const& e = a.emission;
    NativeMtlData::Emission const& f = b.emission;
    expectSame(e.color, f.color, where + " emission");
    expectSame(e.glossiness, f.glossiness, where + " emission glossiness");
    EXPECT_EQ(e.twosided, f.twosided) << where;
    EXPECT_EQ(e.sharpnessFake, f.sharpnessFake) << where;
    EXPECT_EQ(e.disableSampling, f.disableSampling) << where;
    EXPECT_EQ(e.shadowcatcherIlluminator, f.shadowcatcherIlluminator) << where;
    // A profile read back comes from the copy, a file of the export.
    EXPECT_EQ(bool(e.iesProfile), bool(f.iesProfile)) << where;
    // The expected path is fixed, so a material compared here must take its profile from a file
    // named lamp.ies. Without a profile the reread path must be empty. The line before checks only
    // that both sides have a profile or both lack one, not the distribution in it.
    EXPECT_EQ(f.iesFile.genericStr(), String(e.iesFile.isEmpty() ? "" : "assets/lamp.ies")) << where;
    // staticValue is read from the reread side just below, so an animated placement has to stop
    // the comparison here.
    ASSERT_TRUE(f.iesPosition.isStatic() && f.iesOrientation.isStatic()) << where;
    Pos const& p = e.iesPosition.staticValue();
    Pos const& q = f.iesPosition.staticValue();
    expectSame(Float4(p.x, p.y, p.z, 0.f), Float4(q.x, q.y, q.z, 0.f), where + " iesPosition");
    for (int row = 0; row < 3; ++row) {
        expectSame(e.iesOrientation.staticValue()[row], f.iesOrientation.staticValue()[row],
                   where + " iesOrientation row " + std::to_string(row));
    }
    // The handles 1 and 2 are the ids that the reader's fresh node naming gives their texts.
    EXPECT_EQ(e.includeExclude.include, f.includeExclude.include) << where;
    // Equal sizes are asserted first, so that the loop, bounded by the first list, cannot index
    // past the end of the second.
    ASSERT_EQ(e.includeExclude.nodes.size(), f.includeExclude.nodes.size()) << where;
    for (int i = 0; i < e.includeExclude.nodes.size(); ++i) {
        EXPECT_EQ(e.includeExclude.nodes[i], f.includeExclude.nodes[i]) << where;
    }

    expectSameMap(a.bump.get(), b.bump.get(), where + " bump");
    EXPECT_EQ(a.alphaMode, b.alphaMode) << where;
    expectSameMap(a.bgOverride.get(), b.bgOverride.get(), where + " bgOverride");
    EXPECT_EQ(a.bsdfFlags, b.bsdfFlags) << where;
}

// Tries the native class first and the layered one next; a null or any other class ends in a
// failed assertion. Layers hold whole materials, so the function calls itself for each, and the
// label grows to something like "layered, two layers layer 1 amount".
void expectSameMaterial(IMaterial const* a, IMaterial const* b, std::string const& where) {
    if (auto const* native = dynamic_cast<NativeMtl const*>(a)) {
        auto const* other = dynamic_cast<NativeMtl const*>(b);
        ASSERT_TRUE(other) << where;
        // The mode is held by the material, not by its data, so the data comparison that follows
        // would not notice a change in it.
        EXPECT_EQ(native->shadowCatcherMode, other->shadowCatcherMode) << where;
        expectSame(native->data, other->data, where);
        return;
    }
    auto const* layered = dynamic_cast<LayeredMtl const*>(a);
    auto const* other = dynamic_cast<LayeredMtl const*>(b);
    ASSERT_TRUE(layered && other) << where;
    // Guards the indexing of the second list in the loop below.
    ASSERT_EQ(layered->layers.size(), other->layers.size()) << where;
    for (int i = 0; i < layered->layers.size(); ++i) {
        std::string const layer = where + " layer " + std::to_string(i);
        expectSame(layered->layers[i].amount, other->layers[i].amount, layer + " amount");
        expectSameMaterial(layered->layers[i].material.get(), other->layers[i].material.get(), layer);
    }
}

// Overrides nothing; callers add overrides where they need them.
SharedPtr<RaySwitcherMap> switcher(Rgb const& base) {
    return makeSharedPtr<RaySwitcherMap>(ColorOrMap(base));
}

// A ray switcher whose reflected rays see another ray switcher: a map that refers to a map.
SharedPtr<RaySwitcherMap> nestedSwitcher() {
    SharedPtr<RaySwitcherMap> outer = switcher(Rgb(0.2f, 0.3f, 0.4f));
    // One third has no exact decimal form, so it tests how many digits are written: text cut to
    // 0.333333 would read back as a different float. The colour beside the inner map is distinct
    // too, to show that both survive.
    outer->addOverride(ColorOrMap(switcher(Rgb(1.f / 3.f)), Rgb(0.5f, 0.f, 0.f)), RayType::REFLECT);
    outer->addOverride(ColorOrMap(Rgb(0.7f)), RayType::DIRECT);
    return outer;
}

// Where every material of the table starts: a source folder with an IES profile.
class MaterialExportRoundTripTest : public ::testing::Test {
protected:
    // Runs anew for each test of the fixture. The profile has to exist on disk because the export
    // copies it, and its folder has to exist before the file can be written.
    MaterialExportRoundTripTest() {
        std::filesystem::create_directories(sources.file("profiles"));
        writeFile(sources.file("profiles/lamp.ies"), Testing::IesText().str());
    }

    // Sets each emission field that the comparison looks at, so that a single table row covers
    // them all.
    NativeMtlData::Emission lamp() const {
        NativeMtlData::Emission emission;
        emission.color.setColor(Rgb(5.f, 4.f, 3.f));
        emission.glossiness = 0.5f;
        emission.twosided = true;
        emission.shadowcatcherIlluminator = true;
        emission.disableSampling = true;
        emission.includeExclude.include = true;
        // The pointers are mere handles and are not dereferenced here. Their values and order
        // matter: a fresh node naming numbers the first name it meets 1 and the next 2, so other
        // values would not match after reading.
        emission.includeExclude.nodes.push(reinterpret_cast<void*>(std::uintptr_t(1)));
        emission.includeExclude.nodes.push(reinterpret_cast<void*>(std::uintptr_t(2)));
        emission.iesFile = pathOf(sources.file("profiles/lamp.ies"));
        // Parsed from the same text that the constructor wrote to the file, so the profile in
        // memory and the file agree.
        emission.iesProfile = Testing::parseIes(Testing::IesText().str()).distribution;
        emission.sharpnessFake = true;
        // A placement as the reader makes it from a turned, sheared and moved profile's text.
        Optional<IesTransform> const placement =
            readIesTransform(String("0.9 -0.5 0.1 1.5 0.45 0.85 0.2 -2 -0.1 -0.15 1.1 3.25"));
        // Wrapping a plain value makes it static, as the comparison needs when it calls
        // staticValue.
        emission.iesOrientation = AnimatedType<Matrix33>(placement->orientation);
        emission.iesPosition = AnimatedType<Pos>(placement->position);
        return emission;
    }

    Testing::TemporaryFolder sources;
};

// Holds a function instead of a finished material, so each material is built inside the loop,
// under the trace that names its row.
struct Row {
    // Used both as the trace text and as the start of each comparison label.
    char const* what;
    std::function<SharedPtr<IMaterial>()> make;
};

// Fields that the callback leaves alone keep their defaults, and these are compared after the
// round trip as well.
SharedPtr<IMaterial> native(std::function<void(NativeMtlData&)> const& describe) {
    NativeMtlData data;
    describe(data);
    return data.createMaterial();
}

// The callback runs after the presets, so a row can replace them: the backplate row turns a
// shadowAmount of 1 into 0.25, and the row with an unprojected map keeps both reflection presets.
SharedPtr<IMaterial> catcher(std::function<void(ShadowCatcherMtlData&)> const& describe) {
    ShadowCatcherMtlData data;
    // Where the reader starts a shadow catcher.
    data.reflectIor.setColor(Rgb(1.f));
    data.reflectGlossiness.setColor(Rgb(1.f));
    data.projectAllMaps = true;
    data.shadowAmount = 1.f;
    describe(data);
    return data.createMaterial();
}

// Every material written to a library reads back through the application's parser to the same
// values, bit for bit, and the material read back writes the same libraries again.
TEST_F(MaterialExportRoundTripTest, MaterialsReadBackToTheSameValues) {
    using Mode = ShadowCatcherMtlData::ProjectMode;
    std::vector<Row> const rows = {
        {"diffuse", [] { return native([](NativeMtlData& d) { d.diffuse.setColor(Rgb(0.8f, 0.4f, 0.1f)); }); }},
        {"reflection",
         [] {
             return native([](NativeMtlData& d) {
                 d.reflectColor.setColor(Rgb(0.9f, 0.85f, 0.8f));
                 d.reflectIor.setColor(Rgb(1.6f));
                 // Three different channel values, so that swapped channels or a single value
                 // spread over all three would show.
                 d.reflectGlossiness.setColor(Rgb(0.2f, 0.5f, 0.9f));
                 d.anisotropy.setColor(Rgb(0.7f));
                 d.anisoRotation.setColor(Rgb(1.f / 3.f));
                 d.bsdfType = BsdfLobeType::Ward;
                 d.anisotropyOrientationMode = NativeMtlData::Reflect::AnisotropyOrientationMode::UVW;
                 d.anisotropyOrientationMappingChannel = 2;
             });
         }},
        {"mapped reflection over black",
         [] {
             return native([](NativeMtlData& d) {
                 // The colour alone would mean no reflection; the map must come back even though
                 // the colour beside it is black.
                 d.reflectColor = ColorOrMap(nestedSwitcher(), Rgb(0.f));
                 d.reflectIor = ColorOrMap(switcher(Rgb(1.45f)), Rgb(1.f / 3.f));
             });
         }},
        {"refraction",
         [] {
             return native([](NativeMtlData& d) {
                 d.refractColor.setColor(Rgb(1.f, 0.95f, 0.9f));
                 d.refractGlossiness.setColor(Rgb(0.95f));
                 d.refractIor.setColor(Rgb(1.52f));
                 d.glassMode = GlassMode::Caustics;
             });
         }},
        {"translucency",
         [] {
             return native([](NativeMtlData& d) {
                 d.translucencyColor.setColor(Rgb(0.3f, 0.6f, 0.2f));
                 d.translucencyLevel.setColor(Rgb(0.35f));
             });
         }},
        {"emission", [this] { return native([this](NativeMtlData& d) { d.emission = lamp(); }); }},
        {"volume",
         [] {
             return native([](NativeMtlData& d) {
                 d.attenuationDist = 2.5f;
                 d.attenuationColor.setColor(Rgb(0.5f, 0.7f, 0.9f));
                 d.volumeEmissionColor = Rgb(0.1f, 0.2f, 0.3f);
                 d.volumeEmissionDist = 4.f;
                 d.scatteringAlbedo.setColor(Rgb(0.8f, 0.8f, 0.6f));
                 d.meanCosine = 0.3f;
                 d.sssMode = true;
                 d.singleScatteringOnly = true;
             });
         }},
        {"opacity and alpha",
         [] {
             return native([](NativeMtlData& d) {
                 d.opacity.setColor(Rgb(0.5f, 0.6f, 0.7f));
                 d.alphaMode = AlphaInteraction::Transparent;
             });
         }},
        {"portal and flags",
         [] {
             return native([](NativeMtlData& d) {
                 d.portal = true;
                 d.bsdfFlags = Flags<BsdfFlags>(5u);
             });
         }},
        {"background override and bump",
         [] {
             return native([](NativeMtlData& d) {
                 // The pointer is const but the map is not, so the override can still be added
                 // before the map is shared with the material.
                 SharedPtr<RaySwitcherMap> const background = switcher(Rgb(0.f));
                 background->addOverride(ColorOrMap(Rgb(0.1f, 0.2f, 0.9f)), RayType::REFRACT);
                 d.bgOverride = background;
                 d.bump = nestedSwitcher();
             });
         }},
        {"mapped diffuse over a colour",
         [] {
             return native([](NativeMtlData& d) { d.diffuse = ColorOrMap(nestedSwitcher(), Rgb(0.1f, 0.2f, 0.3f)); });
         }},
        {"catcher, final without alpha",
         [] {
             return catcher([](ShadowCatcherMtlData& d) {
                 d.shadingMode = ShadowCatcherMtlData::ShadingMode::FinalNoAlpha;
                 d.selfIllumination.setColor(Rgb(0.2f, 0.5f, 0.05f));
                 d.shadowAmount = 0.3f;
             });
         }},
        {"catcher, composite on a backplate with override",
         [] {
             return catcher([](ShadowCatcherMtlData& d) {
                 d.shadingMode = ShadowCatcherMtlData::ShadingMode::Composite;
                 d.selfIllumination = ColorOrMap(nestedSwitcher(), Rgb(0.f));
                 d.projectionMode = Mode::Backplate;
                 d.offscreenOverride = true;
                 d.offscreenColor.setColor(Rgb(0.1f, 0.2f, 0.3f));
                 d.reflectColor = ColorOrMap(switcher(Rgb(0.4f)), Rgb(0.f));
                 d.reflectIor.setColor(Rgb(1.5f));
                 d.reflectGlossiness = ColorOrMap(switcher(Rgb(0.8f)), Rgb(0.9f));
                 d.shadowAmount = 0.25f;
             });
         }},
        {"catcher, final on the environment",
         [] {
             return catcher([](ShadowCatcherMtlData& d) {
                 d.selfIllumination = ColorOrMap(switcher(Rgb(0.6f)), Rgb(0.2f));
                 d.projectionMode = Mode::Environment;
                 d.reflectColor.setColor(Rgb(0.5f));
                 d.reflectGlossiness = ColorOrMap(switcher(Rgb(0.3f)), Rgb(0.f));
                 d.shadowAmount = 1.f / 3.f;
             });
         }},
        {"catcher, map not projected",
         [] {
             return catcher([](ShadowCatcherMtlData& d) {
                 d.selfIllumination = ColorOrMap(switcher(Rgb(0.6f)), Rgb(0.f));
                 d.projectionMode = Mode::None;
                 d.shadowAmount = 0.7f;
             });
         }},
        {"layered, two layers",
         [] {
             // Covers both kinds of amount: the first layer has a plain colour, the second a map
             // over black. Base and layers are complete materials, each made by its own native
             // call.
             LayeredMtlData data;
             data.base = native([](NativeMtlData& d) { d.diffuse.setColor(Rgb(0.5f)); });
             data.layers.push(LayeredMtlData::Layer{
                 native([](NativeMtlData& d) { d.reflectColor.setColor(Rgb(0.9f)); }), ColorOrMap(Rgb(0.35f))});
             data.layers.push(LayeredMtlData::Layer{native([](NativeMtlData& d) { d.opacity.setColor(Rgb(0.5f)); }),
                                                    ColorOrMap(switcher(Rgb(0.25f)), Rgb(0.f))});
             return data.createMaterial();
         }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        SharedPtr<IMaterial> const original = row.make();
        // A new folder for each row, so its two texts hold only what this row's material needs.
        ExportFolder first;
        // An output argument: requestMaterial stores in it the name under which the material can
        // be found in the library.
        XmlWriterNode reference("material", String());
        first.manager.requestMaterial(original.get(), reference);
        first.close();
        // Any logged message counts as a failure. The assertion sits in the test body itself, so
        // it ends the whole test and the remaining rows do not run.
        ASSERT_TRUE(first.logger.messages().empty());

        ReadBack const readBack(first);
        SharedPtr<IMaterial> const reread = readBack.material(reference.getValue());
        expectSameMaterial(original.get(), reread.get(), row.what);

        // Reads its source files through the first export's folder. In the emission row the reread
        // path is assets/lamp.ies, which would not resolve against the fixture's source folder.
        ExportFolder second(readBack.files);
        XmlWriterNode again("material", String());
        second.manager.requestMaterial(reread.get(), again);
        second.close();
        // Comparing whole texts also catches what the field comparison does not look at, such as
        // the names and order of definitions.
        EXPECT_EQ(second.materialsText(), first.materialsText());
        EXPECT_EQ(second.mapsText(), first.mapsText());
    }
}

// The library holds the copy's path as UTF-8 bytes, which the reader decodes.
TEST_F(MaterialExportRoundTripTest, TheProfileIsCopiedAndReadFromTheExport) {
    // The two escaped bytes are the UTF-8 form of one letter. The dot ends the second escape; a
    // hex digit in its place would be taken as part of it.
    std::string const profile = "Lampe-\xc3\xa4.ies";
    writeFile(sources.file(profile), Testing::IesText().str());
    ExportFolder folder;
    SharedPtr<IMaterial> const original = native([&](NativeMtlData& d) {
        d.emission = lamp();
        // Replaces only the path that lamp() set. The parsed profile still fits, because this file
        // was written from the same text.
        d.emission.iesFile = pathOf(sources.file(profile));
    });
    XmlWriterNode reference("material", String());
    folder.manager.requestMaterial(original.get(), reference);
    folder.close();
    // Checks the copy's contents under its unchanged name; the next line checks that the library
    // refers to it by the same bytes.
    EXPECT_EQ(readFile(folder.folder.file("assets/" + profile)), Testing::IesText().str());
    EXPECT_NE(folder.materialsText().find("<file>assets/" + profile + "</file>"), std::string::npos);

    // The reader keeps the path it read the profile from, so the material read back exports it again.
    ReadBack const readBack(folder);
    // The shared pointer returned here is a temporary. The reference outlives it because
    // readBack's table still holds the material, so readBack has to stay in scope. A material of
    // another class makes the cast throw, which fails the test.
    auto const& reread = dynamic_cast<NativeMtl const&>(*readBack.material(reference.getValue()));
    EXPECT_EQ(reread.data.emission.iesFile.genericStr(), String::fromUtf8(("assets/" + profile).c_str()));
}

// A layered material without layers writes its base once more as a layer, which the reader needs;
// from then on the material writes the same text.
TEST_F(MaterialExportRoundTripTest, ALayeredMaterialWithoutLayersSettlesAfterOneExport) {
    LayeredMtlData data;
    data.base = native([](NativeMtlData& d) { d.diffuse.setColor(Rgb(0.5f)); });
    SharedPtr<IMaterial> const original = data.createMaterial();
    ExportFolder first;
    XmlWriterNode reference("material", String());
    first.manager.requestMaterial(original.get(), reference);
    first.close();
    ReadBack const readBack(first);
    SharedPtr<IMaterial> const reread = readBack.material(reference.getValue());
    // Two is the base plus the repeat of it that the export adds. A second export must not add
    // another, which the text comparison below confirms.
    EXPECT_EQ(dynamic_cast<LayeredMtl const&>(*reread).layers.size(), 2);

    ExportFolder second(readBack.files);
    XmlWriterNode again("material", String());
    second.manager.requestMaterial(reread.get(), again);
    second.close();
    EXPECT_EQ(second.materialsText(), first.materialsText());
}

// Names that differ only where the reader does not look ("-" read as "_", letter case) stay
// distinct definitions.
TEST_F(MaterialExportRoundTripTest, DefinitionNamesStayDistinctForTheReader) {
    ExportFolder folder;
    std::vector<SharedPtr<IMaterial>> materials;
    std::vector<String> names;
    // "Wood" comes twice, "WOOD" differs from it in case alone, and the last three end in a number
    // with different separators.
    for (char const* const name : {"Wood", "Wood", "WOOD", "wood-0", "wood_1", "wood 1"}) {
        materials.push_back(native([&](NativeMtlData& d) {
            d.name = name;
            // The callback runs before push_back adds the material, so the size is the index of
            // the current name: red is 0 for the first "Wood", 1 for the second and 5 for "wood
            // 1". The vector also keeps each material alive, as the manager receives only a raw
            // pointer.
            d.diffuse.setColor(Rgb(float(materials.size())));
        }));
        XmlWriterNode reference("material", String());
        folder.manager.requestMaterial(materials.back().get(), reference);
        names.push_back(reference.getValue());
    }
    folder.close();
    ReadBack const readBack(folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto const& reread = dynamic_cast<NativeMtl const&>(*readBack.material(names[i]));
        // Red identifies the definition that was found. If the second "Wood" resolved to the first
        // one's entry, it would read 0 where 1 is expected.
        EXPECT_EQ(reread.data.diffuse.color.r, float(i)) << String::toNative(names[i]).cStr();
    }
}

TEST(MaterialExportFilesTest, ATextureInsideAPackFileIsCopiedByteForByte) {
    Testing::TemporaryFolder scene;
    std::vector<std::uint8_t> texture(300000);
    for (std::size_t i = 0; i < texture.size(); ++i) {
        // The first term repeats every 256 bytes, and the second raises the pattern by one every
        // 2048. Byte 0 is 0 while byte 2048 is 1, so a block that was repeated, dropped or put in
        // the wrong place changes the result.
        texture[i] = std::uint8_t(i * 13 + (i >> 11));
    }
    std::string const pack = scene.file("scene.pack");
    PackFileWriter writer(pathOf(pack), 0x5EEDu);
    writer.add(String("export.scn"), texture.data(), 10, true);
    // The two textures have the same bytes and differ only in their name and in the last argument
    // of add, so both settings of that argument must give the same copy.
    writer.add(String("textures/bark.png"), texture.data(), std::int64_t(texture.size()), false);
    writer.add(String("textures/moss.png"), texture.data(), std::int64_t(texture.size()), true);
    // The pack has to be finished before the export opens it for reading.
    writer.finish();

    ExportFolder folder(makeSharedPtr<PackFileVfs>(pathOf(pack)));
    EXPECT_EQ(folder.manager.requestFile(pathOf("textures/bark.png")), String("assets/bark.png"));
    EXPECT_EQ(folder.manager.requestFile(pathOf("textures/moss.png")), String("assets/moss.png"));
    // Asking again for the same file returns the path already given, not a second copy under
    // another name.
    EXPECT_EQ(folder.manager.requestFile(pathOf("textures/bark.png")), String("assets/bark.png"));
    // requestFile has so far only returned paths; the copies are read from disk after this call.
    folder.placeCopies();
    // Built from iterators because the data contains zero bytes, the very first one included; a
    // conversion from a C string would stop there.
    std::string const expected(texture.begin(), texture.end());
    EXPECT_EQ(readFile(folder.folder.file("assets/bark.png")), expected);
    EXPECT_EQ(readFile(folder.folder.file("assets/moss.png")), expected);
    // A file that the pack lacks gives a marker text in place of a path, and the request does not
    // throw.
    EXPECT_EQ(folder.manager.requestFile(pathOf("textures/missing.png")), String("[MISSING_FILE]"));
}

} // namespace
} // namespace Tessra
