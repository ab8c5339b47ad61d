/*
 * Checks the colours with which DebugShader makes scene properties visible: fixed colours for
 * types, hashed ones for names, ids and addresses, and black where the property is absent. Most
 * tests go through the fixture, which puts a primitive and a material into a hit on the shared
 * test scene and evaluates one mode. Tests about instances build the context themselves, because
 * the helper has no way to set an instance. The hashed colours are literal expected values, so a
 * change to the hash or to its input bytes shows up here.
 */
#include "renderer/materials/maps/DebugShader.h"

#include "base/common/Exception.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/materials/bsdf/NoBsdf.h"
#include "tests/renderer/shading/ShadingFixtures.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

constexpr Rgb BLACK(0.f, 0.f, 0.f);
constexpr Rgb RED(1.f, 0.f, 0.f);
constexpr Rgb GREEN(0.f, 1.f, 0.f);
constexpr Rgb BLUE(0.f, 0.f, 1.f);

// Turns 8-bit channels into the 0 to 1 range, for example 51 into 0.2. The results are compared
// with ==, without a tolerance, so the shader has to arrive at the same floats.
Rgb bytes(int const r, int const g, int const b) {
    return Rgb(float(r) / 255.f, float(g) / 255.f, float(b) / 255.f);
}

class DebugShaderTest : public testing::Test {
protected:
    // The hit is the triangle's whichever primitive is passed; only the pointer is replaced. Null
    // is allowed for both pointers and stands for no hit or no material. Context and shader are
    // new for each call, so nothing carries over between modes.
    Rgb evalAt(int const mode, Abstract::Primitive const* const primitive, Abstract::Material* const material) {
        ShadeContext context = world.triangleHit(0.2f, 0.2f);
        context.primitive = primitive;
        context.material = material;
        DebugShader shader;
        shader.mode = mode;
        return shader.eval(context);
    }

    // GoogleTest builds a new fixture for each test, so primitives added to this world by one test
    // are not seen by another.
    ShadingWorld world;
};

} // namespace

TEST_F(DebugShaderTest, PrimitiveTypes) {
    TriangleData data;
    // Two samples of the indices make this the animated kind of triangle. Both hold the same
    // triplet, so it is the kind of primitive that turns the colour from green to blue, not a
    // change in the indices.
    data.vertexIndices.samples().resize(2, false);
    data.vertexIndices.samples()[0] = IndexTriplet(0, 1, 2);
    data.vertexIndices.samples()[1] = IndexTriplet(0, 1, 2);
    data.normalIndices.samples().resize(2, false);
    data.normalIndices.samples()[0] = IndexTriplet(0, 1, 2);
    data.normalIndices.samples()[1] = IndexTriplet(0, 1, 2);
    Abstract::Primitive const* const animated = world.group.addPrimitive(data);
    EXPECT_EQ(evalAt(DebugShader::PRIMITIVE_TYPE, world.triangle, nullptr), GREEN);
    EXPECT_EQ(evalAt(DebugShader::PRIMITIVE_TYPE, animated, nullptr), BLUE);
    EXPECT_EQ(evalAt(DebugShader::PRIMITIVE_TYPE, world.sphere, nullptr), RED);
}

TEST_F(DebugShaderTest, MaterialAndBsdfTypes) {
    TestNativeMtl native;
    LayeredMtlData layers;
    // The base layer is set before the LayeredMtl is constructed from these data.
    layers.base = makeSharedPtr<TestNativeMtl>();
    LayeredMtl layered(layers);
    PlainMaterial other;
    EXPECT_EQ(evalAt(DebugShader::MATERIAL_TYPE, world.triangle, &native), GREEN);
    EXPECT_EQ(evalAt(DebugShader::MATERIAL_TYPE, world.triangle, &layered), BLUE);
    EXPECT_EQ(evalAt(DebugShader::MATERIAL_TYPE, world.triangle, &other), RED);

    struct Case {
        char const* name;
        AutoPtr<Abstract::Bsdf> bsdf;
        Rgb expected;
    };
    // The cases own their BSDFs through a move-only pointer, so they are pushed one at a time; an
    // initialiser list would have to copy them. The vector and the material other are declared
    // after native and die before it, so the BSDFs that point to native never outlive it.
    std::vector<Case> cases;
    cases.push_back({"Lambert", makeAutoPtr<LambertBsdf>(&native), GREEN});
    cases.push_back({"none", makeAutoPtr<NoBsdf>(), BLUE});
    cases.push_back({"modular", makeAutoPtr<ModularBsdf>(&native), RED});
    // A material without a BSDF is valid input and gives black, unlike NoBsdf, which is a BSDF and
    // gives blue.
    cases.push_back({"missing", nullptr, BLACK});
    for (Case& c : cases) {
        // The move hands the BSDF over to the material and leaves the case's pointer empty, which
        // is why the loop variable is not const.
        other.bsdf = std::move(c.bsdf);
        EXPECT_EQ(evalAt(DebugShader::BSDF_TYPE, world.sphere, &other), c.expected) << c.name;
    }
}

TEST_F(DebugShaderTest, ModesNeedingAMaterialGiveBlackWithoutOne) {
    for (int const mode : {DebugShader::MATERIAL_TYPE, DebugShader::BSDF_TYPE, DebugShader::MATERIAL_NAME}) {
        EXPECT_EQ(evalAt(mode, world.triangle, nullptr), BLACK) << mode;
    }
}

TEST_F(DebugShaderTest, NameColoursAreFixedByTheName) {
    struct Case {
        String name;
        Rgb expected;
    };
    // The empty name still gets a colour, (1, 147, 188), so black stays the sign of a missing
    // material.
    const std::vector<Case> cases = {
        {"TestMaterial", bytes(255, 107, 157)},
        {"", bytes(1, 147, 188)},
        // Every 32-bit code unit counts, beyond ASCII and beyond the basic plane.
        {String(L"Brick wall \u00e9\U0001F600"), bytes(81, 47, 194)},
    };
    for (Case const& c : cases) {
        PlainMaterial material(c.name);
        EXPECT_EQ(evalAt(DebugShader::MATERIAL_NAME, world.triangle, &material), c.expected) << c.name.asciiStr();
    }
}

TEST_F(DebugShaderTest, InstanceColoursAreFixedByTheId) {
    struct Case {
        std::uint64_t id;
        Rgb expected;
    };
    // The neighbouring ids 0 and 1 land on clearly different colours, and id 0 is an ordinary id,
    // not a sign of no instance. The last id has all 64 bits set, so a hash of the lower half
    // alone would be noticed.
    const std::vector<Case> cases = {
        {0u, bytes(227, 166, 248)},
        {1u, bytes(146, 207, 241)},
        {42u, bytes(116, 195, 73)},
        {0xffffffffffffffffu, bytes(106, 241, 167)},
    };
    DebugShader shader;
    shader.mode = DebugShader::INSTANCE;
    for (Case const& c : cases) {
        SceneInstance instance(&world.group, c.id, nullptr, nullptr);
        ShadeContext context = world.triangleHit(0.2f, 0.2f);
        context.instance = &instance;
        EXPECT_EQ(shader.eval(context), c.expected) << c.id;
    }
    ShadeContext withoutInstance = world.triangleHit(0.2f, 0.2f);
    withoutInstance.instance = nullptr;
    EXPECT_EQ(shader.eval(withoutInstance), BLACK);
}

TEST_F(DebugShaderTest, PrimitiveIdentityHashesTheAddressLikeAnId) {
    // An address differs from run to run, so no literal colour can be expected here. The test
    // compares evaluations with each other instead.
    Rgb const triangleColor = evalAt(DebugShader::PRIMITIVE_IDENTITY, world.triangle, nullptr);
    EXPECT_EQ(evalAt(DebugShader::PRIMITIVE_IDENTITY, world.triangle, nullptr), triangleColor);
    EXPECT_NE(evalAt(DebugShader::PRIMITIVE_IDENTITY, world.sphere, nullptr), triangleColor);

    // The address's 8 bytes are hashed once, exactly as an instance id is.
    SceneInstance instance(&world.group, std::uint64_t(reinterpret_cast<std::uintptr_t>(world.triangle)), nullptr,
                           nullptr);
    ShadeContext context = world.triangleHit(0.2f, 0.2f);
    context.instance = &instance;
    DebugShader shader;
    shader.mode = DebugShader::INSTANCE;
    EXPECT_EQ(shader.eval(context), triangleColor);
}

TEST_F(DebugShaderTest, NoHitOrAnotherContextIsBlack) {
    TestNativeMtl native;
    for (int mode = 0; mode <= 5; ++mode) {
        // A material is supplied, so the black result comes from the missing primitive even in the
        // modes that need a material. The range 0 to 5 covers the valid modes.
        EXPECT_EQ(evalAt(mode, nullptr, &native), BLACK) << mode;
        DebugShader shader;
        shader.mode = mode;
        EXPECT_EQ(shader.eval(StubShadeContext()), BLACK) << mode;
    }
}

TEST_F(DebugShaderTest, UnknownModeStops) {
    // -1 and 6 lie directly outside the valid range. The primitive is present so that a missing
    // hit cannot decide the result before the mode is looked at.
    for (int const mode : {-1, 6, 1000}) {
        EXPECT_THROW(evalAt(mode, world.triangle, nullptr), Exception) << mode;
    }
}
