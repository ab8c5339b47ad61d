/*
 * Creates the material for an unsupported description and checks that it is a black NativeMtl
 * whose emission map draws the text. The first test evaluates that map at several image points and
 * at an invalid one; the second exports it to XML with a resource manager that counts requests.
 * Both reach the map through the created material, which owns it.
 */
#include "renderer/materials/UnsupportedMtlData.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/materials/NativeMtl.h"
#include "tests/renderer/shaders/ImagePlaneFixtures.h"
#include "tests/renderer/materials/SpecialMaterialFixtures.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Tessra;

namespace {

// Registered during static initialisation, so the library is started before the first test runs.
// GoogleTest owns the environment, and it must not be deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

Rgb const BACKGROUND(0.f, 0.f, 0.5f);

UnsupportedMtlData description() {
    UnsupportedMtlData data;
    data.name = "Unconverted";
    data.gBufferId = 4;
    data.text = "Unsupported material";
    data.background = BACKGROUND;
    return data;
}

} // namespace

TEST(UnsupportedMtlTest, IsABlackMaterialThatShowsItsTextAsUnsampledEmission) {
    SharedPtr<IMaterial> const created = description().createMaterial();
    auto* const material = dynamic_cast<NativeMtl*>(created.get());
    // Fatal on purpose: the lines below dereference the pointer.
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name(), String("Unconverted"));
    EXPECT_EQ(material->gBufferId, 4);
    EXPECT_EQ(material->shadowCatcherMode, ShadowCatcherMode::Ordinary);
    EXPECT_TRUE(material->opaque);
    EXPECT_EQ(material->data.diffuse.color, Rgb(0.f));
    EXPECT_TRUE(material->emission.disableSampling);
    EXPECT_EQ(material->emission.color.color, Rgb(0.f));
    ASSERT_TRUE(material->emission.color.map);
    Abstract::Map const& map = *material->emission.color.map;
    EXPECT_EQ(map.name(), String("UnsupportedMtl"));

    // Every point shows the pattern: a blend of the background and white.
    Testing::ImagePlaneSession session;
    for (Pos const& at : {Pos(3.f, 4.f, 0.f), Pos(-40.f, 17.5f, 0.f), Pos(120.f, 80.f, 0.f)}) {
        ShadeContext const context = session.pointAt(at);
        float alpha = 0.f;
        Rgb const color = map.evalColor(context, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f);
        // Blending (0, 0, 0.5) towards white by t gives (t, t, 0.5 + 0.5 t), so red reveals t. For
        // t = 0.25 the colour is (0.25, 0.25, 0.625).
        EXPECT_EQ(color.r, color.g);
        EXPECT_NEAR(color.b, 0.5f + 0.5f * color.r, 1e-6f);
        EXPECT_GT(material->customShade(context).b, 0.f);
    }
    // A point with a NaN coordinate has no place in the pattern; the colour falls back to exactly
    // the background instead of throwing.
    ShadeContext const nowhere = session.pointAt(Pos(std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f));
    float alpha = 0.f;
    EXPECT_EQ(map.evalColor(nowhere, nullptr, alpha), BACKGROUND);
    EXPECT_THROW(map.evalMono(nowhere, nullptr, alpha), Exception);
    EXPECT_THROW(map.evalBump(nowhere, nullptr), Exception);
}

TEST(UnsupportedMtlTest, ItsMapExportsTheTextShader) {
    SharedPtr<IMaterial> const created = description().createMaterial();
    auto const* const material = dynamic_cast<NativeMtl const*>(created.get());
    ASSERT_NE(material, nullptr);
    Testing::NoResources resources;
    XmlWriterNode node("map", "");
    EXPECT_TRUE(material->emission.color.map->exportMap(resources, node));
    String const text = node.toString(false);
    EXPECT_EQ(std::wstring(text.wideStr(), std::size_t(text.length())),
              L"<map class=\"Text\"><text>Unsupported material</text><color>1 1 1</color>"
              L"<background>0 0 0.5</background></map>");
    // Text and colours are written inline, so none of the three request methods may have been
    // reached.
    EXPECT_EQ(resources.requests, 0);
}
