/*
 * Checks the XML that materials and maps write for themselves, mostly against complete literal
 * elements. In the table tests each case changes a default description, createMaterial turns it
 * into a material, and an export helper prints the result compactly from a fresh node. Maps and
 * materials nested in the exported object appear only as references by name. One test also goes
 * the other way: it reads a written shadow amount back, builds a second catcher and compares the
 * two bit for bit.
 */
#include "base/io/DirectionDistribution.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/materials/maps/DiffuseScMap.h"
#include "renderer/materials/maps/LayeredMap.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/materials/maps/ThinGlassMap.h"
#include "tests/support/ExportFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::ExportFolder;

std::string text(String const& value) {
    return String::toNative(value).cStr();
}

// The element a material writes for itself, printed compact.
std::string exported(SharedPtr<IMaterial> const& material, IResourceManager& manager) {
    XmlWriterNode node("material", String());
    // The reference cast throws if the material is not an Abstract::Material. A refused export is
    // recorded without ending the test, so the text gathered up to then is still returned and
    // compared.
    EXPECT_TRUE(dynamic_cast<Abstract::Material const&>(*material).exportMtl(manager, node));
    return text(node.toString(false));
}

std::string exported(Abstract::Map const& map, IResourceManager& manager) {
    XmlWriterNode node("map", String());
    EXPECT_TRUE(map.exportMap(manager, node));
    return text(node.toString(false));
}

SharedPtr<Abstract::Map> switcher(Rgb const& base) {
    return makeSharedPtr<RaySwitcherMap>(ColorOrMap(base));
}

// A profile that is never evaluated; only its presence matters to the export.
class NoProfile : public Abstract::DirectionDistribution {
public:
    float value(Dir const&) const override { return 0.f; }
    Pixel requestedResolution() const override { return Pixel(1, 1); }
    float getAvgIntensity() const override { return 0.f; }
    Dir getMeanDirection() const override { return Dir(0.f, 0.f, 1.f); }
    Dir getCullingPlaneNormal() const override { return Dir(); }
};

// One row of the table: a label for the failure message, a change applied to a default
// description, and the whole element expected. Whole strings are compared, so a superfluous or
// reordered child fails as well as a missing one.
struct NativeCase {
    char const* what;
    std::function<void(NativeMtlData&)> describe;
    char const* expected;
};

TEST(MaterialExportTest, NativeMaterialsWriteWhatDiffersFromTheDefaults) {
    // The diffuse colour is expected in every row, even at its default of black; the other groups
    // appear only once something in them departs. A map replaces the colour under it: the mapped
    // row shows the reference and not the black.
    std::vector<NativeCase> const cases = {
        {"default", [](NativeMtlData&) {}, "<material class=\"Native\"><diffuse>0 0 0</diffuse></material>"},
        {"black reflection with a map",
         [](NativeMtlData& d) { d.reflectColor = ColorOrMap(switcher(Rgb(0.3f)), Rgb(0.f)); },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><reflect><color><map class=\"Reference\">"
         "RaySwitcherMap</map></color><ior>1</ior><glossiness>1</glossiness></reflect></material>"},
        {"lobe type other than Ggx",
         [](NativeMtlData& d) {
             d.reflectColor.setColor(Rgb(0.5f));
             d.bsdfType = BsdfLobeType::Ward;
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><reflect><color>0.5 0.5 0.5</color><ior>1</ior>"
         "<glossiness>1</glossiness><bsdfType>Ward</bsdfType></reflect></material>"},
        {"Ggx lobe", [](NativeMtlData& d) { d.reflectColor.setColor(Rgb(0.5f)); },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><reflect><color>0.5 0.5 0.5</color><ior>1</ior>"
         "<glossiness>1</glossiness></reflect></material>"},
        {"thin glass",
         [](NativeMtlData& d) {
             d.refractColor.setColor(Rgb(1.f));
             d.glassMode = GlassMode::Thin;
             d.opacity.setColor(Rgb(0.5f));
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><refract><color>1 1 1</color><glossiness>1</glossiness>"
         "<ior>1</ior><glassMode>Thin</glassMode></refract><opacity>0.5 0.5 0.5</opacity></material>"},
        {"include list without nodes",
         [](NativeMtlData& d) {
             d.emission.color.setColor(Rgb(2.f));
             // An empty include list and an empty exclude list are different settings, so the flag
             // alone must produce an element. The row after this one leaves it off and expects
             // none.
             d.emission.includeExclude.include = true;
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><emission><color>2 2 2</color><includeExclude/>"
         "</emission></material>"},
        {"exclude list without nodes", [](NativeMtlData& d) { d.emission.color.setColor(Rgb(2.f)); },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><emission><color>2 2 2</color></emission></material>"},
        {"excluded nodes",
         [](NativeMtlData& d) {
             d.emission.color.setColor(Rgb(2.f));
             // The handles are invented numbers, so the export may print them but must not follow
             // them. The text has lower-case hex digits without padding, one element per node in
             // the order pushed.
             d.emission.includeExclude.nodes.push(reinterpret_cast<void*>(std::uintptr_t(0x1f0)));
             d.emission.includeExclude.nodes.push(reinterpret_cast<void*>(std::uintptr_t(0x2)));
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><emission><color>2 2 2</color><includeExclude>"
         "<excluded>0x1f0</excluded><excluded>0x2</excluded></includeExclude></emission></material>"},
        {"IES profile without a file name",
         [](NativeMtlData& d) {
             d.emission.color.setColor(Rgb(2.f));
             d.emission.iesProfile = makeSharedPtr<NoProfile>();
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><emission><color>2 2 2</color></emission></material>"},
        // Every value that changes the render is written, also where the group's colour is black:
        // the reflection index sets the Fresnel term of refraction, the translucency level takes
        // its share from the diffuse colour.
        {"reflection index without reflection",
         [](NativeMtlData& d) {
             d.refractColor.setColor(Rgb(1.f));
             // Only the index departs here, yet the entire reflect group is expected. The 1.5 must
             // not leak into the refract group, whose own index stays 1.
             d.reflectIor.setColor(Rgb(1.5f));
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><reflect><color>0 0 0</color><ior>1.5</ior>"
         "<glossiness>1</glossiness></reflect><refract><color>1 1 1</color><glossiness>1</glossiness><ior>1</ior>"
         "</refract></material>"},
        {"translucency level without colour", [](NativeMtlData& d) { d.translucencyLevel.setColor(Rgb(0.5f)); },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><translucency><color>0 0 0</color><level>0.5</level>"
         "</translucency></material>"},
        {"flags, alpha, portal, bump and background override",
         [](NativeMtlData& d) {
             d.bsdfFlags = Flags<BsdfFlags>(5u);
             d.alphaMode = AlphaInteraction::Solid;
             d.portal = true;
             d.bump = switcher(Rgb(0.f));
             // Both fields hold the same map object, and both references use the same name. Two
             // different maps in one export are told apart by name, as the backplate row of the
             // catcher test shows.
             d.bgOverride = d.bump;
         },
         "<material class=\"Native\"><diffuse>0 0 0</diffuse><alphaMode>Solid</alphaMode><portal>1</portal>"
         "<bgOverride><map class=\"Reference\">RaySwitcherMap</map></bgOverride><bsdfFlags>5</bsdfFlags>"
         "<bump><map class=\"Reference\">RaySwitcherMap</map></bump></material>"},
    };
    for (NativeCase const& c : cases) {
        // A new folder for each case keeps names independent of the rows before. With one manager
        // for all, a later map could be given a numbered name and the literal text would no longer
        // match.
        ExportFolder folder;
        NativeMtlData data;
        c.describe(data);
        SharedPtr<IMaterial> const material = data.createMaterial();
        EXPECT_EQ(exported(material, folder.manager), c.expected) << c.what;
    }
}

TEST(MaterialExportTest, ThinGlassWritesTheDescribedOpacityNotItsOwnMap) {
    NativeMtlData data;
    data.refractColor.setColor(Rgb(1.f));
    data.glassMode = GlassMode::Thin;
    data.opacity.setColor(Rgb(0.5f));
    SharedPtr<IMaterial> const material = data.createMaterial();
    // Without this check the test could pass for a material that never replaced its opacity. The
    // material's own field holds the thin glass map, while the stored description keeps the grey
    // of 0.5, and the export has to write the latter.
    ASSERT_TRUE(dynamic_cast<ThinGlassMap const*>(dynamic_cast<NativeMtl const&>(*material).opacity.map.get()));
    ExportFolder folder;
    EXPECT_NE(exported(material, folder.manager).find("<opacity>0.5 0.5 0.5</opacity>"), std::string::npos);
}

struct CatcherCase {
    char const* what;
    std::function<void(ShadowCatcherMtlData&)> describe;
    char const* expected;
};

TEST(MaterialExportTest, ShadowCatchersWriteTheirOwnInputs) {
    using Mode = ShadowCatcherMtlData::ProjectMode;
    std::vector<CatcherCase> const cases = {
        {"final without alpha",
         [](ShadowCatcherMtlData& d) {
             d.shadingMode = ShadowCatcherMtlData::ShadingMode::FinalNoAlpha;
             // This colour is expected back undivided, 0.2 0.5 0.05, beside the shadow amount of
             // 0.3.
             d.selfIllumination.setColor(Rgb(0.2f, 0.5f, 0.05f));
             d.shadowAmount = 0.3f;
         },
         "<material class=\"ShadowCatcher\"><shadingMode>FinalNoAlpha</shadingMode><projectAllMaps>0</projectAllMaps>"
         "<emission>0.2 0.5 0.05</emission><shadowAmount>0.3</shadowAmount></material>"},
        {"backplate with override, projecting every map",
         [](ShadowCatcherMtlData& d) {
             d.shadingMode = ShadowCatcherMtlData::ShadingMode::Composite;
             d.selfIllumination = ColorOrMap(switcher(Rgb(0.6f)), Rgb(0.f));
             d.projectionMode = Mode::Backplate;
             d.offscreenOverride = true;
             // The switch and the colour share one element: offscreenOverride holds the colour,
             // and its presence stands for the switch being on.
             d.offscreenColor.setColor(Rgb(0.1f, 0.2f, 0.3f));
             d.projectAllMaps = true;
             // This is a second map object of the same class, so its reference needs another name.
             // The emission is written first and takes the plain one; the reflection map becomes
             // rayswitchermap-0.
             d.reflectColor = ColorOrMap(switcher(Rgb(0.4f)), Rgb(0.f));
             d.reflectIor.setColor(Rgb(1.5f));
             d.reflectGlossiness.setColor(Rgb(0.9f));
             d.shadowAmount = 0.25f;
         },
         "<material class=\"ShadowCatcher\"><shadingMode>Composite</shadingMode><projectAllMaps>1</projectAllMaps>"
         "<projectionMode>Backplate</projectionMode><offscreenOverride>0.1 0.2 0.3</offscreenOverride>"
         "<emission><map class=\"Reference\">RaySwitcherMap</map></emission><reflect><color>"
         "<map class=\"Reference\">rayswitchermap-0</map></color><ior>1.5</ior><glossiness>0.9</glossiness>"
         "</reflect><shadowAmount>0.25</shadowAmount></material>"},
        {"projection without reflection maps",
         [](ShadowCatcherMtlData& d) {
             d.selfIllumination = ColorOrMap(switcher(Rgb(0.6f)), Rgb(0.f));
             d.projectionMode = Mode::Environment;
             // The request is dropped: the expected value is 0, because there are no reflection
             // maps for it to apply to. In the backplate row the same setting is written as 1.
             d.projectAllMaps = true;
             d.shadowAmount = 0.5f;
         },
         "<material class=\"ShadowCatcher\"><shadingMode>Final</shadingMode><projectAllMaps>0</projectAllMaps>"
         "<projectionMode>Environment</projectionMode><emission><map class=\"Reference\">RaySwitcherMap</map>"
         "</emission><shadowAmount>0.5</shadowAmount></material>"},
        // Without this word the reader would project the map by its default, the backplate.
        {"a map that is not projected",
         [](ShadowCatcherMtlData& d) {
             d.selfIllumination = ColorOrMap(switcher(Rgb(0.6f)), Rgb(0.f));
             d.projectionMode = Mode::None;
             d.shadowAmount = 0.5f;
         },
         "<material class=\"ShadowCatcher\"><shadingMode>Final</shadingMode><projectAllMaps>0</projectAllMaps>"
         "<projectionMode>None</projectionMode><emission><map class=\"Reference\">RaySwitcherMap</map>"
         "</emission><shadowAmount>0.5</shadowAmount></material>"},
    };
    for (CatcherCase const& c : cases) {
        ExportFolder folder;
        ShadowCatcherMtlData data;
        c.describe(data);
        EXPECT_EQ(exported(data.createMaterial(), folder.manager), c.expected) << c.what;
    }
}

// The scale by which a catcher divides its light: the map's, or the diffuse colour's channels.
std::vector<std::uint32_t> diffuseBits(SharedPtr<IMaterial> const& catcher) {
    NativeMtlData const& data = dynamic_cast<NativeMtl const&>(*catcher).data;
    if (auto const* const map = dynamic_cast<DiffuseScMap const*>(data.diffuse.map.get())) {
        // Bit patterns are compared instead of floats so that a difference between 0 and -0 counts
        // too. One element for a map against three for a colour also makes a change from one form
        // to the other fail.
        return {std::bit_cast<std::uint32_t>(map->scale)};
    }
    Rgb const& color = data.diffuse.color;
    return {std::bit_cast<std::uint32_t>(color.r), std::bit_cast<std::uint32_t>(color.g),
            std::bit_cast<std::uint32_t>(color.b)};
}

// The written shadow amount rebuilds the catcher's scale or diffuse colour exactly, also where the
// colour was clamped and where the reciprocal of the reciprocal is another float.
TEST(MaterialExportTest, TheShadowAmountRebuildsTheDiffuseColour) {
    struct Case {
        Rgb light;
        float amount;
    };
    // The fixed rows include channels far below and well above the others, a black light and an
    // amount of 0, which random draws would hardly reach.
    std::vector<Case> cases = {
        {Rgb(0.2f, 0.5f, 0.05f), 0.3f},
        {Rgb(0.5f), 0.25f},
        {Rgb(0.001f, 0.7f, 3.f), 0.7f},
        {Rgb(0.f), 0.5f},
        {Rgb(0.3f), 0.f},
        {Rgb(0.123f, 0.456f, 0.789f), 1.f / 3.f},
    };
    // The fixed seed yields the same engine output on each run, so a failing case can be repeated.
    // The 300 draws join the 6 fixed rows, and each is tried with and without a map.
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> light(0.f, 3.f);
    std::uniform_real_distribution<float> amount(0.01f, 2.f);
    for (int i = 0; i < 300; ++i) {
        cases.push_back({Rgb(light(random), light(random), light(random)), amount(random)});
    }
    ExportFolder folder;
    for (Case const& c : cases) {
        for (bool const mapped : {false, true}) {
            ShadowCatcherMtlData original;
            original.selfIllumination = mapped ? ColorOrMap(switcher(c.light), c.light) : ColorOrMap(c.light);
            original.projectionMode = ShadowCatcherMtlData::ProjectMode::None;
            original.shadowAmount = c.amount;
            SharedPtr<IMaterial> const material = original.createMaterial();
            std::string const element = exported(material, folder.manager);
            // 14 is the length of the opening tag, so start points at the first character of the
            // number, which runs to the next '<'.
            std::size_t const start = element.find("<shadowAmount>") + 14;
            // Copying the description leaves the amount as the sole difference between the two
            // materials. The amount read back may differ from c.amount; what has to agree is the
            // diffuse built from it.
            ShadowCatcherMtlData reread = original;
            ASSERT_TRUE(
                fromStr(String(element.substr(start, element.find('<', start) - start).c_str()), reread.shadowAmount));
            EXPECT_EQ(diffuseBits(reread.createMaterial()), diffuseBits(material))
                << element << " for the amount " << c.amount << (mapped ? " with a map" : "");
        }
    }
}

TEST(MaterialExportTest, RaySwitchersWriteTheBaseAndTheirOverrides) {
    ExportFolder folder;
    RaySwitcherMap blue(ColorOrMap(Rgb(0.f, 0.f, 1.f)));
    blue.addOverride(ColorOrMap(Rgb(1.f, 0.f, 0.f)), RayType::REFLECT);
    EXPECT_EQ(exported(blue, folder.manager),
              "<map class=\"RaySwitcher\"><base>0 0 1</base><reflect>1 0 0</reflect></map>");

    RaySwitcherMap green(ColorOrMap(Rgb(0.f, 0.f, 1.f)));
    // An override for BASE takes the place of the base: the blue given to the constructor is gone
    // from the text and no further element appears.
    green.addOverride(ColorOrMap(Rgb(0.f, 1.f, 0.f)), RayType::BASE);
    EXPECT_EQ(exported(green, folder.manager), "<map class=\"RaySwitcher\"><base>0 1 0</base></map>");
}

TEST(MaterialExportTest, LayeredMapsWriteEachLayersWeightAndValue) {
    ExportFolder folder;
    // Two parallel stacks: the value and the amount at the same position form one layer, and
    // layers are written in the order pushed. Each layer writes its weight first although the
    // constructor takes the values first.
    LayeredMap::InputStack values;
    LayeredMap::InputStack amounts;
    values.push(ColorOrMap(Rgb(0.25f)));
    amounts.push(ColorOrMap(Rgb(1.f)));
    values.push(ColorOrMap(switcher(Rgb(1.f)), Rgb(0.f)));
    amounts.push(ColorOrMap(Rgb(0.5f)));
    EXPECT_EQ(exported(LayeredMap(values, amounts), folder.manager),
              "<map class=\"Layered\"><layer><weight>1</weight><value>0.25</value></layer><layer><weight>0.5"
              "</weight><value><map class=\"Reference\">RaySwitcherMap</map></value></layer></map>");
}

SharedPtr<IMaterial> named(char const* name, Rgb const& diffuse) {
    NativeMtlData data;
    data.name = name;
    data.diffuse.setColor(diffuse);
    return data.createMaterial();
}

TEST(MaterialExportTest, LayeredMaterialsWriteTheBaseAndEachLayerAboveIt) {
    ExportFolder folder;
    LayeredMtlData layered;
    layered.base = named("Stone", Rgb(0.5f));
    // Without any layers the base is expected a second time, as a layer of weight 1, so even this
    // element contains a layer.
    EXPECT_EQ(exported(layered.createMaterial(), folder.manager),
              "<material class=\"Layered\"><base><material class=\"Reference\">Stone</material></base>"
              "<layer><weight>1</weight><material class=\"Reference\">Stone</material></layer></material>");

    // Once real layers exist, the repeated base disappears and only Moss and Frost are written, in
    // the order pushed. The same folder is used again, and the base is still called Stone.
    layered.layers.push(LayeredMtlData::Layer{named("Moss", Rgb(0.1f, 0.4f, 0.1f)), ColorOrMap(Rgb(0.5f))});
    layered.layers.push(LayeredMtlData::Layer{named("Frost", Rgb(0.9f)), ColorOrMap(switcher(Rgb(0.2f)), Rgb(0.f))});
    EXPECT_EQ(exported(layered.createMaterial(), folder.manager),
              "<material class=\"Layered\"><base><material class=\"Reference\">Stone</material></base>"
              "<layer><weight>0.5</weight><material class=\"Reference\">Moss</material></layer>"
              "<layer><weight><map class=\"Reference\">RaySwitcherMap</map></weight>"
              "<material class=\"Reference\">Frost</material></layer></material>");
}

} // namespace
} // namespace Tessra
