/*
 * Builds sky, ambient occlusion, rounded edge, normal and wire maps from short XML texts and
 * checks the settings they parsed, the colours and bumps they return, and the errors they raise. A
 * test wraps its text in a MapXml, which supplies the validator and the map node, constructs the
 * map from these, and then reads its parameters or evaluates it against a stub shading context.
 * Where an input has to be a map and not a constant, a data map echoing the context's coordinates
 * is used, so the test picks the input's colour by setting those coordinates. Construction errors
 * are caught as text and searched for the telling part.
 */
#include "standalone/maps/AoMap.h"
#include "standalone/maps/NormalMap.h"
#include "standalone/maps/RoundEdgesMap.h"
#include "standalone/maps/SkyMap.h"
#include "standalone/maps/WireMap.h"

#include "tests/standalone/maps/MapXml.h"
#include "tests/standalone/maps/ParserFixture.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StubShadeContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;
using ::testing::HasSubstr;

namespace {

// GoogleTest creates a new fixture object for each test, so the parser and the naming start fresh.
// The ao settings test relies on this when it expects the ids 1 and 2.
class ShaderMapsTest : public ::testing::Test {
protected:
    // Without a mapper argument the map gets an empty pointer. The normal map test passes its own
    // mapper so that it can choose the channel.
    template <typename M>
    SharedPtr<M> build(MapXml& xml, SharedPtr<UvMapper> mapper = SharedPtr<UvMapper>()) {
        return makeSharedPtr<M>(xml.validator, xml.map(), fixture.parser, mapper);
    }

    // AoMap takes the naming as an extra constructor argument, so the template above cannot build
    // it. The names in an includeExclude element get their ids from that naming.
    SharedPtr<AoMap> buildAo(MapXml& xml) {
        SharedPtr<UvMapper> mapper;
        return makeSharedPtr<AoMap>(xml.validator, xml.map(), fixture.parser, mapper, fixture.naming);
    }

    // Only the map's construction runs inside messageOf. An exception from MapXml itself would
    // leave this function and fail the test instead of being returned as a message.
    template <typename M>
    std::string failure(char const* const text) {
        MapXml xml(text);
        return messageOf([&] { build<M>(xml); });
    }

    std::string aoFailure(char const* const text) {
        MapXml xml(text);
        return messageOf([&] { buildAo(xml); });
    }

    ParserFixture fixture;
};

// A data map showing the mapping coordinates: its colour is whatever the context's map coordinates are.
constexpr char const* COORDINATES_MAP = "<map class='data'><mode>uvw</mode></map>";

// The head has to be an opening map tag that is still unclosed, because the closing tag is added
// here. With the head "<map class='ao'>", the element "a", the inner text "x" and the tail
// "<b>1</b>" the result is "<map class='ao'><a>x</a><b>1</b></map>", so the tail becomes a sibling
// of the element.
std::string withChild(char const* const head, char const* const element, char const* const inner,
                      char const* const tail = "") {
    return std::string(head) + "<" + element + ">" + inner + "</" + element + ">" + tail + "</map>";
}

} // namespace

TEST_F(ShaderMapsTest, SkyReadsItsParametersOverTheDefaults) {
    // The ground colour is the one mandatory element, so it has to be present even where only the
    // defaults matter.
    MapXml only("<map class='sky'><groundColor>0.5 0.25 0</groundColor></map>");
    SkyMap const defaults(only.validator, only.map());
    EXPECT_EQ(defaults.name(), String("SkyMap"));
    EXPECT_EQ(defaults.params().model, 2);
    EXPECT_EQ(defaults.params().turbidity, 2.5f);
    EXPECT_EQ(defaults.params().multiplier, 1.f);
    EXPECT_EQ(defaults.params().horizonBlur, 0.1f);
    EXPECT_TRUE(defaults.params().skyAffectGround);
    EXPECT_EQ(defaults.params().groundColor, Rgb(0.5f, 0.25f, 0.f));

    // Each optional value differs from its default, for example 4 against 2.5 and 0 against true,
    // so an element that was ignored would show up as the default.
    MapXml full("<map class='sky'><turbidity>4</turbidity><groundColor>0.1 0.2 0.3</groundColor>"
                "<multiplier>2</multiplier><horizonBlur>0.3</horizonBlur><skyAffectGround>0</skyAffectGround></map>");
    SkyMap const set(full.validator, full.map());
    EXPECT_EQ(set.params().turbidity, 4.f);
    EXPECT_EQ(set.params().groundColor, Rgb(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(set.params().multiplier, 2.f);
    EXPECT_EQ(set.params().horizonBlur, 0.3f);
    EXPECT_FALSE(set.params().skyAffectGround);

    // The flag's words are read regardless of case. Since the default is true as well, this check
    // fails only if the capitals are read as false or refused.
    MapXml capitals("<map class='sky'><groundColor>1 1 1</groundColor><skyAffectGround>TRUE</skyAffectGround></map>");
    EXPECT_TRUE(SkyMap(capitals.validator, capitals.map()).params().skyAffectGround);
}

TEST_F(ShaderMapsTest, SkyRejectsAMissingGroundAndAMapping) {
    // SkyMap is constructed from the validator and the node alone, so the fixture's failure
    // template, which also passes a parser and a mapper, does not fit.
    auto const skyFailure = [](char const* const text) {
        MapXml xml(text);
        return messageOf([&] { SkyMap(xml.validator, xml.map()); });
    };
    EXPECT_THAT(skyFailure("<map class='sky'><turbidity>3</turbidity></map>"), HasSubstr("groundColor"));
    // The ground colour is given here so that the error can only come from the uvMap element,
    // which a sky does not accept.
    EXPECT_THAT(skyFailure("<map class='sky'><groundColor>1 1 1</groundColor><uvMap><mode>uvw</mode></uvMap></map>"),
                HasSubstr("uvMap"));
}

// The sky queries the sun on its first evaluation and keeps the result. One map is evaluated by a
// single thread as the reference, then an identical one by eight threads at once. The shared
// context must still count one query, and all eight colours must equal the reference exactly.
TEST_F(ShaderMapsTest, SkyIsPreparedOnceWhenManyThreadsEvaluateItFirst) {
    MapXml xml("<map class='sky'><groundColor>0.2 0.2 0.2</groundColor></map>");
    SkyMap const sky(xml.validator, xml.map());
    StubShadeContext context;
    // The direction has unit length: 0.36 + 0.64 = 1.
    context.ray = Ray(Pos(), Dir(0.f, 0.6f, 0.8f));
    float alpha = 0.f;
    sky.evalColor(context, nullptr, alpha);
    ASSERT_EQ(context.sunQueries.count(), 1);

    MapXml fresh("<map class='sky'><groundColor>0.2 0.2 0.2</groundColor></map>");
    SkyMap const shared(fresh.validator, fresh.map());
    StubShadeContext threadsContext;
    threadsContext.ray = context.ray;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so the results need no lock.
    std::vector<Rgb> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the thread runs.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, i] {
            float threadAlpha = 0.f;
            results[i] = shared.evalColor(threadsContext, nullptr, threadAlpha);
        });
    }
    // Joining has to come before the results and the count are read. Destroying a std::thread that
    // is still joinable would also terminate the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(threadsContext.sunQueries.count(), 1);

    Rgb const color = sky.evalColor(context, nullptr, alpha);
    EXPECT_EQ(alpha, 1.f);
    EXPECT_GT(color.b, 0.f);
    for (Rgb const& result : results) {
        EXPECT_EQ(result, color);
    }
    float monoAlpha = 0.f;
    // The comparison is exact, so the expected value is a sum of three weighted products. Adding
    // the channels first and dividing by 3 could round differently.
    EXPECT_EQ(sky.evalMono(context, nullptr, monoAlpha),
              color.r * 0.33333334f + color.g * 0.33333334f + color.b * 0.33333334f);
    EXPECT_EQ(monoAlpha, 1.f);
    EXPECT_EQ(sky.evalBump(context, nullptr), Dir(0.f, 0.f, 0.f));
    // The later colour, mono and bump evaluations of the same map have added no query to the first
    // one.
    EXPECT_EQ(context.sunQueries.count(), 1);
}

TEST_F(ShaderMapsTest, RoundEdgesKeepsOnlyAMapAsItsRadiusScale) {
    MapXml plain("<map class='roundEdges'><maxRadius>0.5</maxRadius></map>");
    SharedPtr<RoundEdgesMap> const defaults = build<RoundEdgesMap>(plain);
    EXPECT_EQ(defaults->maxRadius(), 0.5f);
    EXPECT_EQ(defaults->shader().samples, 10);
    EXPECT_FALSE(defaults->mappedRadius());
    // With this stub context the map answers black. Alpha is set to 0 before each call, so the
    // expected 1 must have been written by that call.
    StubShadeContext const context;
    float alpha = 0.f;
    EXPECT_EQ(defaults->evalColor(context, nullptr, alpha), Rgb(0.f));
    EXPECT_EQ(alpha, 1.f);
    alpha = 0.f;
    EXPECT_EQ(defaults->evalMono(context, nullptr, alpha), 0.f);
    EXPECT_EQ(alpha, 1.f);

    // A constant given as the mapped radius is accepted by the parser but not kept: the pointer
    // stays empty, just as if the element were absent.
    MapXml constant("<map class='roundEdges'><mappedRadius>0.5</mappedRadius><maxRadius>2</maxRadius>"
                    "<samples>24</samples></map>");
    SharedPtr<RoundEdgesMap> const unscaled = build<RoundEdgesMap>(constant);
    EXPECT_FALSE(unscaled->mappedRadius());
    EXPECT_EQ(unscaled->shader().samples, 24);

    // The same element holding a map is kept, and the name of the kept map shows which class the
    // parser created.
    std::string const text = withChild("<map class='roundEdges'>", "mappedRadius", COORDINATES_MAP,
                                       "<maxRadius>1</maxRadius>");
    MapXml mapped(text.c_str());
    EXPECT_EQ(build<RoundEdgesMap>(mapped)->mappedRadius()->name(), String("DataMap"));

    EXPECT_THAT(failure<RoundEdgesMap>("<map class='roundEdges'><samples>3</samples></map>"), HasSubstr("maxRadius"));
}

TEST_F(ShaderMapsTest, AoReadsTheShaderSettings) {
    MapXml plain("<map class='ao'><maxDistance>3</maxDistance></map>");
    SharedPtr<AoMap> const defaults = buildAo(plain);
    EXPECT_EQ(defaults->name(), String("AoMap"));
    EXPECT_EQ(defaults->maxDistance(), 3.f);
    EXPECT_FALSE(defaults->mappedDistance());
    AoShader const& shader = defaults->shader();
    EXPECT_EQ(shader.samples, 16);
    EXPECT_EQ(shader.phongExponent, 0.f);
    EXPECT_EQ(shader.mixExponent, 1.f);
    EXPECT_FALSE(shader.invert);
    EXPECT_EQ(shader.excludeMode, AoShader::ExcludeMode::List);
    EXPECT_EQ(shader.offset, Dir(0.f, 0.f, 0.f));
    // Without an includeExclude element the list exists but has no effect.
    EXPECT_FALSE(shader.getExcludeList().isInForce());

    // The words "same" and "True" differ in case from the forms used elsewhere, so this text also
    // covers matching that ignores case.
    std::string const text =
        withChild("<map class='ao'>", "mappedDistance", COORDINATES_MAP,
                  "<maxDistance>2</maxDistance><excludeMode>same</excludeMode><samples>8</samples>"
                  "<phongExponent>3</phongExponent><mixExponent>0.5</mixExponent><invert>True</invert>"
                  "<offset>0 0 1</offset><includeExclude><included>Box</included><included>Ball</included>"
                  "</includeExclude>");
    MapXml full(text.c_str());
    SharedPtr<AoMap> const set = buildAo(full);
    EXPECT_TRUE(set->mappedDistance());
    EXPECT_EQ(set->shader().samples, 8);
    EXPECT_EQ(set->shader().phongExponent, 3.f);
    EXPECT_EQ(set->shader().mixExponent, 0.5f);
    EXPECT_TRUE(set->shader().invert);
    EXPECT_EQ(set->shader().excludeMode, AoShader::ExcludeMode::Same);
    EXPECT_EQ(set->shader().offset, Dir(0.f, 0.f, 1.f));
    ExcludedList const& list = set->shader().getExcludeList();
    // The element holds 'included' names, which turns the list into one that passes only its
    // members.
    EXPECT_TRUE(list.include);
    // The names got the naming's first ids, which are the node handles.
    EXPECT_EQ(fixture.naming.getId(String("Box")), 1u);
    EXPECT_EQ(fixture.naming.getId(String("Ball")), 2u);
    // These pointers carry an id as their value and point at no object, so the list must compare
    // them without following them. Ids 1 and 2 are Box and Ball; 3 belongs to no listed name and
    // is refused.
    EXPECT_TRUE(list.passes(reinterpret_cast<void const*>(std::uintptr_t{1})));
    EXPECT_TRUE(list.passes(reinterpret_cast<void const*>(std::uintptr_t{2})));
    EXPECT_FALSE(list.passes(reinterpret_cast<void const*>(std::uintptr_t{3})));
}

// For environment and volume hits the map answers black with full alpha and no bump. The distance
// map in the text makes no difference to that.
TEST_F(ShaderMapsTest, AoIsZeroOffTheSurface) {
    std::string const text = withChild("<map class='ao'>", "mappedDistance", COORDINATES_MAP,
                                       "<maxDistance>2</maxDistance>");
    MapXml xml(text.c_str());
    SharedPtr<AoMap> const ao = buildAo(xml);
    for (HitType const type : {HitType::ENVIRONMENT, HitType::VOLUME}) {
        StubShadeContext context;
        context.type = type;
        float alpha = 0.f;
        EXPECT_EQ(ao->evalColor(context, nullptr, alpha), Rgb(0.f));
        EXPECT_EQ(alpha, 1.f);
        alpha = 0.f;
        EXPECT_EQ(ao->evalMono(context, nullptr, alpha), 0.f);
        EXPECT_EQ(alpha, 1.f);
        EXPECT_EQ(ao->evalBump(context, nullptr), Dir(0.f, 0.f, 0.f));
    }
}

TEST_F(ShaderMapsTest, AoRejectsBadWordsAndLists) {
    // "Self" is not one of the three words. The expected text includes the separator after the
    // last word and the line break, so it depends on the exact way the list is put together.
    EXPECT_THAT(aoFailure("<map class='ao'><maxDistance>1</maxDistance><excludeMode>Self</excludeMode></map>"),
                HasSubstr("Invalid exclude mode - allowed values are: 'List', 'Same', 'Other', \n"));
    // Giving both kinds of names is an error, since one list cannot include and exclude at the
    // same time.
    EXPECT_THAT(aoFailure("<map class='ao'><maxDistance>1</maxDistance><includeExclude><included>a</included>"
                          "<excluded>b</excluded></includeExclude></map>"),
                HasSubstr("Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."));
    EXPECT_THAT(aoFailure("<map class='ao'><samples>4</samples></map>"), HasSubstr("maxDistance"));
}

// The child shows the map coordinates, so setting these sets the encoded normal. Each channel c
// decodes to 2c - 1, which takes 0.5 to 0 and 1 to 1, and the decoded vector is then multiplied by
// the frame of the mapper's channel.
TEST_F(ShaderMapsTest, NormalMapTurnsTheChildsColourIntoABumpInTheChannelsFrame) {
    std::string const text =
        withChild("<map class='normal'>", "child", COORDINATES_MAP, "<uvMap><mode>uvw</mode></uvMap>");
    MapXml xml(text.c_str());
    SharedPtr<UvMapper> const mapper = makeSharedPtr<UvMapper>();
    mapper->mapChannel = 2;
    SharedPtr<NormalMap> const normal = build<NormalMap>(xml, mapper);
    // The channel is changed after the map was built. The evaluation below still asks the context
    // for channel 2, so the map must have taken the number during construction.
    mapper->mapChannel = 5;

    StubShadeContext context;
    context.frame = Matrix33(Float4(1.f, 2.f, 3.f, 0.f), Float4(4.f, 5.f, 6.f, 0.f), Float4(7.f, 8.f, 9.f, 0.f));
    // (0.5, 0.5, 1) encodes (0, 0, 1): the third column of the frame's rows.
    context.mapCoords = Pos(0.5f, 0.5f, 1.f);
    // Each row's product with (0, 0, 1) picks its third entry, giving 3, 6 and 9. The result is
    // not normalised.
    EXPECT_EQ(normal->evalBump(context, nullptr), Dir(3.f, 6.f, 9.f));
    EXPECT_EQ(context.bumpChannel, 2);
    // (1, 0.5, 0.5) encodes (1, 0, 0).
    context.mapCoords = Pos(1.f, 0.5f, 0.5f);
    EXPECT_EQ(normal->evalBump(context, nullptr), Dir(1.f, 4.f, 7.f));

    float alpha = 0.f;
    // The colour is the child's own, without the decoding that the bump uses.
    EXPECT_EQ(normal->evalColor(context, nullptr, alpha), Rgb(1.f, 0.5f, 0.5f));
    EXPECT_EQ(alpha, 1.f);
    // The mono value is the mean of the channels: (1 + 0.5 + 0.5) / 3 = 0.6667.
    EXPECT_FLOAT_EQ(normal->evalMono(context, nullptr, alpha), 0.6666667f);
    EXPECT_EQ(normal->name(), String("NormalMap"));
}

// The constant (0.5, 0.5, 1) would decode to (0, 0, 1), yet the bump is zero: only a child that is
// a map leads to a bump. Colour and mono still come from the constant.
TEST_F(ShaderMapsTest, NormalMapWithAConstantChildShowsTheConstantAndNoBump) {
    MapXml xml("<map class='normal'><child>0.5 0.5 1</child></map>");
    SharedPtr<NormalMap> const normal = build<NormalMap>(xml);
    StubShadeContext const context;
    EXPECT_EQ(normal->evalBump(context, nullptr), Dir(0.f, 0.f, 0.f));
    float alpha = 0.f;
    EXPECT_EQ(normal->evalColor(context, nullptr, alpha), Rgb(0.5f, 0.5f, 1.f));
    EXPECT_EQ(alpha, 1.f);
    alpha = 0.f;
    EXPECT_FLOAT_EQ(normal->evalMono(context, nullptr, alpha), 0.6666667f);
    EXPECT_EQ(alpha, 1.f);

    EXPECT_THAT(failure<NormalMap>("<map class='normal'/>"), HasSubstr("child"));
    // The error arises while the nested map is parsed and passes out through the construction of
    // the outer one.
    EXPECT_THAT(failure<NormalMap>("<map class='normal'><child><map class='tex'/></child></map>"),
                HasSubstr("Unrecognized map class 'tex'"));
}

TEST_F(ShaderMapsTest, WireReadsTheEdgeOnlyWithAWidth) {
    // Edges are shown only when both the edge input and its width are given; a width alone is
    // stored but shows nothing. Vertices need only their input, even at width 0.
    struct Case {
        char const* inner;
        bool edges;
        bool vertices;
        float edgeWidth;
    } const cases[] = {
        // The edge input is never looked at without a width, so its bad class goes unnoticed.
        {"<base>0 0 1</base><edge><map class='tex'/></edge>", false, false, 0.f},
        {"<base>0 0 1</base><edgeWidth>2</edgeWidth>", false, false, 2.f},
        {"<base>0 0 1</base><edge>1 0 0</edge><edgeWidth>1</edgeWidth>", true, false, 1.f},
        {"<base>0 0 1</base><vertex>0 1 0</vertex>", false, true, 0.f},
    };
    for (Case const& c : cases) {
        std::string const text = std::string("<map class='wire'>") + c.inner + "</map>";
        MapXml xml(text.c_str());
        SharedPtr<WireMap> const wire = build<WireMap>(xml);
        // The case's text is added to each failure, because the loop would otherwise not tell
        // which row failed.
        EXPECT_EQ(wire->shader().showEdges, c.edges) << c.inner;
        EXPECT_EQ(wire->shader().showVertices, c.vertices) << c.inner;
        EXPECT_EQ(wire->shader().edgeWidth, c.edgeWidth) << c.inner;
        EXPECT_EQ(wire->shader().vertexWidth, 0.f) << c.inner;
        EXPECT_FALSE(wire->shader().worldSpace) << c.inner;
        EXPECT_FALSE(wire->shader().allEdges) << c.inner;
    }

    MapXml world("<map class='wire'><base>0 0 1</base><worldSpace>1</worldSpace><vertexWidth>0.5</vertexWidth></map>");
    SharedPtr<WireMap> const wire = build<WireMap>(world);
    EXPECT_TRUE(wire->shader().worldSpace);
    EXPECT_EQ(wire->shader().vertexWidth, 0.5f);

    // The vertex input is read without a vertex width, so its bad class is reported, whereas the
    // same class in an edge without a width is skipped.
    EXPECT_THAT(failure<WireMap>("<map class='wire'><base>0 0 1</base><vertex><map class='tex'/></vertex></map>"),
                HasSubstr("Unrecognized map class 'tex'"));
    EXPECT_THAT(failure<WireMap>("<map class='wire'><edge>1 0 0</edge></map>"), HasSubstr("base"));
    EXPECT_THAT(failure<WireMap>("<map class='wire'><base>0 0 1</base><uvMap><mode>uvw</mode></uvMap></map>"),
                HasSubstr("uvMap"));
}

// Edges and vertices are both switched on, but with this stub context the map still answers the
// base colour, here the coordinates (0.25, 0.5, 0.75) with the mean 0.5.
TEST_F(ShaderMapsTest, WireAwayFromTrianglesShowsTheBaseInput) {
    std::string const text = withChild("<map class='wire'>", "base", COORDINATES_MAP,
                                       "<edge>1 0 0</edge><edgeWidth>1</edgeWidth><vertex>0 1 0</vertex>");
    MapXml xml(text.c_str());
    SharedPtr<WireMap> const wire = build<WireMap>(xml);
    StubShadeContext context;
    context.mapCoords = Pos(0.25f, 0.5f, 0.75f);
    float alpha = 0.f;
    EXPECT_EQ(wire->evalColor(context, nullptr, alpha), Rgb(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(alpha, 1.f);
    EXPECT_FLOAT_EQ(wire->evalMono(context, nullptr, alpha), 0.5f);
    EXPECT_EQ(wire->evalBump(context, nullptr), Dir(0.f, 0.f, 0.f));
}
