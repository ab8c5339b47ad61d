/*
 * Checks maps that adjust, combine or choose between other inputs by parsing small XML snippets
 * and evaluating the result at a stub shading point. The usual path is that a test passes child
 * elements to the fixture, which wraps them in a map element, parses them and returns the map;
 * colour, mono value and alpha are then compared with numbers worked out by hand. Snippets the
 * parser must refuse are checked by their error text instead. The shading context is a fixture
 * member handed over at evaluation, so a test can change the hit and evaluate the same map again.
 * The key hashing of SelectMap is also tested directly through its static functions.
 */
#include "standalone/maps/ChannelMap.h"
#include "standalone/maps/CurveMap.h"
#include "standalone/maps/FresnelMap.h"
#include "standalone/maps/FrontBackMap.h"
#include "standalone/maps/InterpolationMap.h"
#include "standalone/maps/MixMap.h"
#include "standalone/maps/SelectMap.h"
#include "standalone/maps/ToneMap.h"

#include "renderer/api/IInstance.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/materials/NativeMtl.h"
#include "tests/standalone/maps/MapTestSupport.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Tessra {
namespace {

using Testing::messageOf;

// A map of the given class with the given children, inside a colour-or-map node without constant.
String mapNode(char const* mapClass, String const& children) {
    // The children are pasted in unescaped, so they must be well-formed XML themselves. That is
    // also what lets a nested map element be passed as plain text.
    return String("<v><map class=\"") + mapClass + "\">" + children + "</map></v>";
}

// googletest constructs a new fixture for every test, so what one test changes in the context or
// the builder does not reach the next.
class CompositingMapsTest : public testing::Test {
protected:
    // Keeps only the map of the parsed input and drops the constant beside it. Constants still
    // matter for the inputs nested in the children, where the map classes read them.
    SharedPtr<Abstract::Map> build(char const* mapClass, String const& children) {
        ColorOrMap const input = builder.parse(mapNode(mapClass, children));
        EXPECT_TRUE(input.map);
        return input.map;
    }

    // Parses the snippet only for the text of the exception it raises, so it fits input that must
    // be refused.
    std::string failure(char const* mapClass, String const& children) {
        return messageOf([&] { builder.parse(mapNode(mapClass, children)); });
    }

    // For maps whose alpha is part of the test: the caller sets alpha beforehand and checks it
    // afterwards.
    Rgb color(SharedPtr<Abstract::Map> const& map, float& alpha) const { return map->evalColor(context, nullptr, alpha); }

    Rgb color(SharedPtr<Abstract::Map> const& map) const {
        // No map here should report -1, so a map that forgets to write its alpha fails the check
        // for 1 below.
        float alpha = -1.f;
        Rgb const result = map->evalColor(context, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f);
        return result;
    }

    // The mono counterpart of the colour check. Mono has its own evaluation function in a map, so
    // it can go wrong while the colour is right, and it must set alpha itself.
    float mono(SharedPtr<Abstract::Map> const& map) const {
        float alpha = -1.f;
        float const result = map->evalMono(context, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f);
        return result;
    }

    static void expectRgb(Rgb const& actual, float r, float g, float b) {
        // EXPECT_FLOAT_EQ allows a difference of four units in the last place, which leaves room
        // for rounding in sums such as 0.2 + 0.5.
        EXPECT_FLOAT_EQ(actual.r, r);
        EXPECT_FLOAT_EQ(actual.g, g);
        EXPECT_FLOAT_EQ(actual.b, b);
    }

    static void expectContains(std::string const& text, char const* part) {
        // Searches for a part only, so a message may carry further text such as the offending
        // element. The whole message is printed on failure.
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }

    Testing::MapBuilder builder;
    // Mutable on purpose: tests set the hit type, side, material, instance or primitive here
    // between evaluations. Pointers stored in it must stay valid for as long as a map is evaluated
    // with it.
    Testing::StubShadeContext context = Testing::unMapShowingContext();
};

// A tone map that gives its constant colour with a fixed alpha: a child whose alpha shows.
String translucent(char const* rgb, char const* alpha) {
    // The constant child has alpha 1, so the multiplier alone decides the alpha that comes out,
    // while the colour stays as given.
    return String("<map class=\"toneMap\"><alphaMultiplier>") + alpha + "</alphaMultiplier><child>" + rgb +
           "</child></map>";
}

TEST_F(CompositingMapsTest, ToneMapAdjustsInTheFixedOrder) {
    struct Case {
        char const* children;
        float expected;
    };
    // The second row fixes the order invert, abs, clamp: 1.5 becomes -0.5, then 0.5, and the clamp
    // leaves it. Taking abs first would end at 0, and so would clamping first. The fourth row
    // fixes multiplier before offset: 0.5 * 3 - 2 = -0.5, where the other order would give -4.5.
    Case const cases[] = {
        {"<child>1.5</child><invert>1</invert><clamp>true</clamp>", 0.f},
        {"<child>1.5</child><invert>1</invert><abs>1</abs><clamp>1</clamp>", 0.5f},
        {"<child>1.5</child><invert>1</invert><abs>1</abs>", 0.5f},
        {"<child>0.5</child><multiplier>3 3 3</multiplier><offset>-2 -2 -2</offset>", -0.5f},
        {"<child>0.5</child><multiplier>3 3 3</multiplier><offset>-2 -2 -2</offset><abs>1</abs>", 0.5f},
        {"<child>0.5</child><removeToneMapping>1</removeToneMapping>", 0.25f},
    };
    for (Case const& c : cases) {
        // The children set no alpha multiplier, so this overload's check for alpha 1 holds for
        // each row as well.
        Rgb const result = color(build("toneMap", c.children));
        expectRgb(result, c.expected, c.expected, c.expected);
    }
}

TEST_F(CompositingMapsTest, ToneMapMultipliesPerChannelAndReportsItsAlpha) {
    SharedPtr<Abstract::Map> const map = build(
        "toneMap", "<child>1 1 1</child><multiplier>2 3 4</multiplier><offset>0.5 0 0</offset>"
                   "<alphaMultiplier>0.25</alphaMultiplier>");
    float alpha = -1.f;
    // Red is 1 * 2 + 0.5 = 2.5. The channels have different factors, so a swapped channel or a
    // single shared factor would show.
    expectRgb(color(map, alpha), 2.5f, 3.f, 4.f);
    EXPECT_EQ(alpha, 0.25f);
    // Reset so that the mono evaluation has to write the alpha itself and cannot pass on the value
    // left by the colour evaluation.
    alpha = -1.f;
    // Mono is the mean of the adjusted channels: (2.5 + 3 + 4) / 3.
    EXPECT_FLOAT_EQ(map->evalMono(context, nullptr, alpha), 9.5f / 3.f);
    EXPECT_EQ(alpha, 0.25f);
    Dir const bump = map->evalBump(context, nullptr);
    EXPECT_EQ(bump.x, 0.f);
    EXPECT_EQ(bump.y, 0.f);
    EXPECT_EQ(bump.z, 0.f);
    EXPECT_EQ(map->name(), String("ToneMap"));
    // The child is required even when an adjustment is given, since there would be nothing to
    // adjust.
    expectContains(failure("toneMap", "<clamp>1</clamp>"), "Missing mandatory child element(s) 'child'");
}

TEST_F(CompositingMapsTest, AChildsAlphaBlendsItOverItsConstant) {
    SharedPtr<Abstract::Map> const map =
        build("mix", String("<a>0 0 1") + translucent("1 0 0", "0.25") + "</a><b>0</b><operation>add</operation>");
    // Red at alpha 0.25 over the constant blue gives 0.25 * (1, 0, 0) + 0.75 * (0, 0, 1). Adding a
    // black b leaves that visible, and the overload used here also requires the mix itself to be
    // opaque.
    expectRgb(color(map), 0.25f, 0.f, 0.75f);
}

TEST_F(CompositingMapsTest, CurveSortsItsPointsAndHoldsTheEnds) {
    SharedPtr<Abstract::Map> const map =
        build("curve", "<child>0.5 0.25 0.75</child><point position=\"1\">0</point><point position=\"0\">1</point>"
                       "<point position=\"0.5\">0.2</point>");
    // The cast relies on the class word "curve" producing a CurveMap. Reading the points directly
    // shows the sorting itself, which the evaluated values show only indirectly.
    auto const& points = static_cast<CurveMap const&>(*map).points();
    // Fatal, because the lines below index the points.
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0].position, 0.f);
    EXPECT_EQ(points[1].position, 0.5f);
    EXPECT_EQ(points[2].position, 1.f);
    // An inner point's own position gives its value; between points the line.
    expectRgb(color(map), 0.2f, 0.6f, 0.1f);
    // Mono averages the curve's outputs, here 0.3. Sending the mean input 0.5 through the curve
    // would give 0.2 instead.
    EXPECT_FLOAT_EQ(mono(map), (0.2f + 0.6f + 0.1f) / 3.f);

    SharedPtr<Abstract::Map> const inverse = build(
        "curve", "<child>0.25 -2 3</child><point position=\"0\">1</point><point position=\"1\">0</point>");
    // The falling line gives 1 - 0.25 = 0.75. The inputs -2 and 3 lie outside the points and take
    // the end values 1 and 0 rather than an extrapolated 3 and -2.
    expectRgb(color(inverse), 0.75f, 1.f, 0.f);
}

TEST_F(CompositingMapsTest, CurvePointsSharingAPositionAreBothKept) {
    SharedPtr<Abstract::Map> const map =
        build("curve", "<child>0.5</child><point position=\"1\">1</point><point position=\"0.5\">0.1</point>"
                       "<point position=\"0.5\">0.9</point><point position=\"0\">0</point>");
    auto const& points = static_cast<CurveMap const&>(*map).points();
    ASSERT_EQ(points.size(), 4);
    // Points at equal positions keep their order in the source, 0.1 before 0.9. An unstable sort
    // could swap them and so change which value the curve continues with.
    EXPECT_EQ(points[1].value, 0.1f);
    EXPECT_EQ(points[2].value, 0.9f);
    // From the shared position on, the curve continues from the second of the two.
    expectRgb(color(map), 0.9f, 0.9f, 0.9f);
}

TEST_F(CompositingMapsTest, CurvePointsAreValidated) {
    // One point is not enough for a curve; a second is mandatory, and the error is worded as for a
    // missing child.
    expectContains(failure("curve", "<child>0</child><point position=\"0\">1</point>"),
                   "Missing mandatory child element(s) 'point'");
    expectContains(failure("curve", "<child>0</child><point position=\"0\">1</point><point>1</point>"),
                   "Missing mandatory attribute: 'position'");
    // Attributes other than the position are refused here, whereas an interpolation stop accepts
    // them, as its own test shows with "note".
    expectContains(
        failure("curve", "<child>0</child><point position=\"0\">1</point><point position=\"1\" w=\"2\">1</point>"),
        "Unknown atrribute: 'w'");
    // A NaN position cannot be ordered against the others, so it has to be stopped at parsing,
    // before any sorting.
    expectContains(failure("curve", "<child>0</child><point position=\"0\">1</point><point position=\"nan\">1</point>"),
                   "value mismatch");
}

TEST_F(CompositingMapsTest, InterpolationBlendsTheTwoStopsAroundTheInput) {
    // The stops are given in descending order, so the result 0.25 also needs them to be sorted.
    SharedPtr<Abstract::Map> const ramp =
        build("interpolation", "<child>0.25</child><point position=\"1\">1</point><point position=\"0\">0</point>");
    expectRgb(color(ramp), 0.25f, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(mono(ramp), 0.25f);
    SharedPtr<Abstract::Map> const late =
        build("interpolation", "<child>0.25</child><point position=\"0.5\">0</point><point position=\"1\">1</point>");
    // The input 0.25 lies before the first stop at 0.5, so that stop's value is held.
    expectRgb(color(late), 0.f, 0.f, 0.f);
    // A stop may be a map; its alpha blends it over the stop's constant.
    SharedPtr<Abstract::Map> const mapped = build(
        "interpolation", String("<child>0.5</child><point position=\"0\" note=\"x\">0 0 1") +
                             translucent("1 0 0", "0.5") + "</point><point position=\"1\">0 0 0</point>");
    // The first stop is half red over blue, (0.5, 0, 0.5). The input 0.5 lies halfway to the black
    // stop, which halves it again.
    expectRgb(color(mapped), 0.25f, 0.f, 0.25f);
    Dir const bump = mapped->evalBump(context, nullptr);
    EXPECT_EQ(bump.x + bump.y + bump.z, 0.f);
}

TEST_F(CompositingMapsTest, InterpolationStopsNeedANumericPosition) {
    // A missing position, a word, NaN and infinity share one message, so only finite numbers pass.
    // The first entry is empty and leaves the attribute out altogether.
    for (char const* const position : {"", " position=\"abc\"", " position=\"nan\"", " position=\"inf\""}) {
        std::string const message = failure(
            "interpolation", String("<child>0</child><point position=\"0\">0</point><point") + position + ">1</point>");
        expectContains(message, "Missing required float attribute: 'position'");
        // The message also quotes the element, which helps to find the bad stop among several.
        expectContains(message, "<point");
    }
}

TEST_F(CompositingMapsTest, MixCombinesByItsOperation) {
    struct Case {
        char const* children;
        Rgb expected;
        // The operation on the inputs' mono values.
        float mono;
    };
    // Amounts outside 0 to 1 are clamped: 1.5 gives pure b and -1 pure a. Sums and differences are
    // not, so 0.2 - 0.5 stays -0.3. Mono combines the mono values of the inputs: in the Mul row
    // (3.2 / 3) * 1.5 = 1.6, while the mean of the colour result would be about 2.37. The
    // spellings MIX, ADD and Mul show that case does not matter.
    Case const cases[] = {
        {"<a>1 0 0</a><b>0 0 1</b><amountB>0.25</amountB><operation>mix</operation>", Rgb(0.75f, 0.f, 0.25f),
         1.f / 3.f},
        {"<a>1 0 0</a><b>0 0 1</b><amountB>1.5</amountB><operation>mix</operation>", Rgb(0.f, 0.f, 1.f), 1.f / 3.f},
        {"<a>1 0 0</a><b>0 0 1</b><amountB>-1</amountB><operation>MIX</operation>", Rgb(1.f, 0.f, 0.f), 1.f / 3.f},
        {"<a>0.2</a><b>0.5</b><operation>sub</operation>", Rgb(-0.3f, -0.3f, -0.3f), -0.3f},
        {"<a>0.2 1 2</a><b>0.5 1 1</b><operation>ADD</operation>", Rgb(0.7f, 2.f, 3.f), 1.9f},
        {"<a>0.2 1 2</a><b>0.5 1 3</b><operation>Mul</operation>", Rgb(0.1f, 1.f, 6.f), 3.2f / 3.f * 1.5f},
        // Without the mix operation the amount is not even parsed.
        {"<a>1</a><b>2</b><amountB>abc</amountB><operation>add</operation>", Rgb(3.f, 3.f, 3.f), 3.f},
    };
    for (Case const& c : cases) {
        SharedPtr<Abstract::Map> const map = build("mix", c.children);
        expectRgb(color(map), c.expected.r, c.expected.g, c.expected.b);
        // An absolute tolerance, because several divisions by 3 are rounded differently in the map
        // and in the table.
        EXPECT_NEAR(mono(map), c.mono, 1e-5f) << c.children;
    }
}

TEST_F(CompositingMapsTest, MixRefusesUnknownOperationsAndAMixWithoutAmount) {
    // The list of allowed values ends with a separator, so the expected text must keep the
    // trailing comma and space.
    expectContains(failure("mix", "<a>1</a><b>1</b><operation>multiply</operation>"),
                   "Unknown operation: 'multiply'. Allowed values are: 'mix', 'add', 'sub', 'mul', ");
    // amountB is optional in general and becomes mandatory only through the operation, so this
    // check depends on the operation already being known.
    std::string const message = failure("mix", "<a>1</a><b>1</b><operation>mix</operation>");
    expectContains(message, "amountB node is required with mix operation");
    expectContains(message, "<map class=\"mix\">");
}

TEST_F(CompositingMapsTest, SelectHashesMatchTheirReferenceValues) {
    // Each character takes four bytes, low byte first. The key of a material named "abc" is
    // expected to be this same hash further down.
    unsigned char const abc[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0};
    EXPECT_EQ(SelectMap::hashBytes(abc, sizeof(abc)), 0xE803C58BCEBC4846ULL);
    // Hashing no bytes gives the start value of the hash, which is not 0, so it stays distinct
    // from the key 0 of a point that has nothing to hash.
    EXPECT_EQ(SelectMap::hashBytes(abc, 0), 0xCBF29CE484222325ULL);
    EXPECT_FLOAT_EQ(SelectMap::keyFraction(0), 0.75282085f);
    // The extreme keys guard the half-open range: a fraction rounded up to exactly 1 would break
    // it.
    for (std::uint64_t const key : {1ULL, 0xFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL}) {
        float const r = SelectMap::keyFraction(key);
        EXPECT_GE(r, 0.f);
        EXPECT_LT(r, 1.f);
    }
}

// An instance whose id is its only real content. The other overrides merely satisfy the interface,
// so a key taken from an instance must come from getId alone.
class IdOnlyInstance : public IInstance {
public:
    explicit IdOnlyInstance(std::uint64_t const id) : mId(id) {}
    std::int32_t addMaterial(IMaterialSet const&) override { return 0; }
    void clearMaterials() override {}
    std::int32_t nextMaterialId() const override { return 0; }
    Abstract::InstanceData* getData() const override { return nullptr; }
    void setTm(AnimatedType<AffineTm> const&) override {}
    std::uint64_t getId() const override { return mId; }

private:
    std::uint64_t mId;
};

TEST_F(CompositingMapsTest, SelectKeysHashWhatTheModeNames) {
    NativeMtlData data;
    data.name = "abc";
    NativeMtl const material(data, ShadowCatcherMode::Ordinary);
    // The context holds a pointer to a mutable material, but this one is declared const, so
    // nothing evaluated with it may write through the pointer.
    context.material = const_cast<NativeMtl*>(&material);
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Material, context), 0xE803C58BCEBC4846ULL);
    // The material stays set, so the key 0 comes from the hit type alone. The type also remains
    // VOLUME for the checks below, which shows that the instance and primitive modes do not depend
    // on it.
    context.type = HitType::VOLUME;
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Material, context), 0u);

    IdOnlyInstance const instance(0x0102030405060708ULL);
    context.instance = &instance;
    // The id has eight different bytes, so hashing them in any order but lowest first would give
    // another key.
    unsigned char const idBytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Instance, context), SelectMap::hashBytes(idBytes, 8));

    Sphere const sphere{SphereData()};
    context.primitive = &sphere;
    // A primitive is identified by its address, hashed in memory order. The address can change
    // from run to run, so the expected key is computed here rather than written down.
    std::uintptr_t const address = reinterpret_cast<std::uintptr_t>(&sphere);
    unsigned char addressBytes[sizeof(address)];
    std::memcpy(addressBytes, &address, sizeof(address));
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Primitive, context),
              SelectMap::hashBytes(addressBytes, sizeof(address)));

    // A point without the instance or primitive the mode asks for has the key 0.
    context.instance = nullptr;
    context.primitive = nullptr;
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Instance, context), 0u);
    EXPECT_EQ(SelectMap::computeKey(SelectMap::Mode::Primitive, context), 0u);
}

TEST_F(CompositingMapsTest, SelectPicksByMaterialId) {
    SharedPtr<Abstract::Map> const map =
        build("select", "<mode>MaterialId</mode><item>0</item><item>1</item><item>2</item>");
    SphereData data;
    struct Case {
        std::int32_t materialId;
        float item;
    };
    // The id picks the item by its remainder: with three items 5 gives 2, 4 gives 1 and 3 gives 0.
    // The id -1 must also land on a valid item, the first.
    for (Case const c : {Case{5, 2.f}, Case{4, 1.f}, Case{3, 0.f}, Case{-1, 0.f}}) {
        data.materialId = c.materialId;
        Sphere const sphere(data);
        // The sphere lives for one pass of the loop only, so the pointer is set anew each time.
        context.primitive = &sphere;
        EXPECT_EQ(mono(map), c.item) << c.materialId;
    }
    // Without a primitive the key is 0.
    context.primitive = nullptr;
    EXPECT_EQ(mono(map), 0.f);
}

TEST_F(CompositingMapsTest, SelectBlendsTowardsTheMeanByTheKeysFraction) {
    // At an environment hit the material mode has the key 0, which picks the first item and makes
    // the blend fraction computable.
    context.type = HitType::ENVIRONMENT;
    struct Case {
        char const* bounds;
        float expected;
    };
    float const r = SelectMap::keyFraction(0);
    // The key's fraction r sets the amount between the bounds: about 0.753 * 0.6 + 0.247 * 0.2 =
    // 0.501. The picked item is 0 and the mean of both items 0.5, so the blend gives 0.5 * m,
    // about 0.25.
    float const m = r * 0.6f + (1.f - r) * 0.2f;
    // Without bounds there is no blending. A minimum above the maximum gives 0 too, where
    // interpolating between reversed bounds would give about 0.06.
    Case const cases[] = {
        {"", 0.f},
        {"<mixMin>0.5</mixMin><mixMax>0</mixMax>", 0.f},
        {"<mixMin>1</mixMin><mixMax>1</mixMax>", 0.5f},
        {"<mixMin>0.2</mixMin><mixMax>0.6</mixMax>", 0.5f * m},
    };
    for (Case const& c : cases) {
        SharedPtr<Abstract::Map> const map =
            build("select", String("<mode>material</mode>") + c.bounds + "<item>0</item><item>1</item>");
        EXPECT_FLOAT_EQ(mono(map), c.expected) << c.bounds;
        EXPECT_FLOAT_EQ(color(map).g, c.expected) << c.bounds;
    }
}

TEST_F(CompositingMapsTest, SelectIsValidated) {
    // A selection needs at least two items; with one there is nothing to choose.
    expectContains(failure("select", "<mode>Instance</mode><item>0</item>"),
                   "Missing mandatory child element(s) 'item'");
    std::string const message = failure("select", "<mode>Object</mode><item>0</item><item>1</item>");
    expectContains(message, "Invalid mode. Allowed values:'Material', 'Instance', 'MaterialId', 'Primitive', ");
    expectContains(message, "<mode>");
}

TEST_F(CompositingMapsTest, FrontBackFollowsTheHitSide) {
    SharedPtr<Abstract::Map> const map = build("frontBack", "<front>0.25</front><back>0.75</back>");
    EXPECT_EQ(mono(map), 0.25f);
    // Changed after the map was built and evaluated once, so the side has to be read from the
    // context at each evaluation.
    context.backside = true;
    EXPECT_EQ(mono(map), 0.75f);
    expectRgb(color(map), 0.75f, 0.75f, 0.75f);
    expectContains(failure("frontBack", "<front>1</front>"), "Missing mandatory child element(s) 'back'");
}

TEST_F(CompositingMapsTest, ChannelRebuildsOutputsFromTheInputsChannels) {
    String const input = String("<child>") + translucent("0.2 0.4 0.6", "0.25") + "</child>";
    struct Case {
        char const* sources;
        Rgb expected;
        float alpha;
    };
    // The second row swaps red and blue, which works only if both are read from the input and not
    // from outputs already replaced. RgbIntensity is the plain mean, (0.2 + 0.4 + 0.6) / 3 = 0.4.
    // The first row shows that by default each channel, alpha included, passes through.
    Case const cases[] = {
        {"", Rgb(0.2f, 0.4f, 0.6f), 0.25f},
        {"<rSource>b</rSource><bSource>R</bSource>", Rgb(0.6f, 0.4f, 0.2f), 0.25f},
        {"<rSource>A</rSource><gSource>One</gSource><alphaSource>one</alphaSource>", Rgb(0.25f, 1.f, 0.6f), 1.f},
        {"<bSource>RgbIntensity</bSource><alphaSource>G</alphaSource>", Rgb(0.2f, 0.4f, 0.4f), 0.4f},
    };
    for (Case const& c : cases) {
        SharedPtr<Abstract::Map> const map = build("channel", input + c.sources);
        float alpha = -1.f;
        expectRgb(color(map, alpha), c.expected.r, c.expected.g, c.expected.b);
        EXPECT_FLOAT_EQ(alpha, c.alpha) << c.sources;
    }
    // The helper also expects alpha 1 here although the input's alpha is 0.25, so the mono
    // evaluation does not hand the input's alpha on.
    EXPECT_FLOAT_EQ(mono(build("channel", input)), 0.4f);
    EXPECT_FLOAT_EQ(mono(build("channel", input + "<monoSource>A</monoSource>")), 0.25f);
    // A constant input has alpha 1.
    float alpha = -1.f;
    EXPECT_EQ(color(build("channel", "<child>0.5</child><rSource>A</rSource>"), alpha).r, 1.f);
}

TEST_F(CompositingMapsTest, ChannelRefusesUnknownSources) {
    std::string const message = failure("channel", "<child>1</child><rSource>G</rSource><gSource>Green</gSource>");
    expectContains(message,
                   "Unknown channel source: 'Green'. Allowed values are: 'R', 'G', 'B', 'A', 'RgbIntensity', 'One', ");
    expectContains(message, "<gSource>");
    // Two errors at once: the missing child is reported before the unknown source is looked at.
    expectContains(failure("channel", "<gSource>Green</gSource>"), "Missing mandatory child element(s) 'child'");
}

TEST_F(CompositingMapsTest, FresnelGivesTheDielectricReflectance) {
    struct Case {
        char const* children;
        float expected;
    };
    // The child is the cosine of the angle. At 1 the reflectance is ((1.5 - 1) / (1.5 + 1))^2 =
    // 0.04, and 2 is clamped to that; 0 and -1 mean grazing and give 1. In the last row the
    // squared sine 0.75 divided by 0.5^2 is 3, above 1, so the reflection is total.
    Case const cases[] = {
        {"<child>1</child><ior>1.5</ior>", 0.04f},
        {"<child>2</child><ior>1.5</ior>", 0.04f},
        {"<child>0</child><ior>1.5</ior>", 1.f},
        {"<child>-1</child><ior>1.5</ior>", 1.f},
        {"<child>0.5</child><ior>0.5</ior>", 1.f},
    };
    for (Case const& c : cases) {
        SharedPtr<Abstract::Map> const map = build("fresnel", c.children);
        EXPECT_NEAR(mono(map), c.expected, 1e-6f) << c.children;
        EXPECT_NEAR(color(map).b, c.expected, 1e-6f) << c.children;
        EXPECT_EQ(map->evalBump(context, nullptr).z, 0.f);
    }
    expectContains(failure("fresnel", "<child>1</child>"), "Missing mandatory child element(s) 'ior'");
}

TEST_F(CompositingMapsTest, MapsAreNamedForTheirClass) {
    struct Case {
        char const* mapClass;
        char const* children;
        char const* name;
    };
    // Each row has just enough children to pass validation, so the table also records the smallest
    // valid form of each class.
    Case const cases[] = {
        {"toneMap", "<child>1</child>", "ToneMap"},
        {"curve", "<child>1</child><point position=\"0\">0</point><point position=\"1\">1</point>", "CurveMap"},
        {"interpolation", "<child>1</child><point position=\"0\">0</point><point position=\"1\">1</point>",
         "InterpolationMap"},
        {"mix", "<a>1</a><b>1</b><operation>add</operation>", "MixMap"},
        {"select", "<mode>Primitive</mode><item>0</item><item>1</item>", "SelectMap"},
        {"frontBack", "<front>1</front><back>1</back>", "FrontBackMap"},
        {"fresnel", "<child>1</child><ior>1.5</ior>", "FresnelMap"},
        {"channel", "<child>1</child>", "ChannelMap"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(build(c.mapClass, c.children)->name(), String(c.name));
    }
}

} // namespace
} // namespace Tessra
