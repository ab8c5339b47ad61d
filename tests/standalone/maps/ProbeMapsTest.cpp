#include "standalone/maps/AoMap.h"
#include "standalone/maps/RoundEdgesMap.h"

#include "tests/renderer/shaders/ProbeSceneFixtures.h"
#include "tests/standalone/maps/MapXml.h"
#include "tests/standalone/maps/ParserFixture.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

constexpr int OWN_BVH = 1;

// A map whose mono value is the world x of the shading point.
constexpr char const* WORLD_X = "<map class='gradient'><uvMap><mode>world</mode></uvMap><mode>u</mode></map>";

// The colour-or-map node of the scaling map goes through the parser, which reads its "uvMap".
std::string scaled(char const* const mapClass, char const* const scaleElement, char const* const rest) {
    return std::string("<map class='") + mapClass + "'><" + scaleElement + ">" + WORLD_X + "</" + scaleElement +
           ">" + rest + "</map>";
}

} // namespace

TEST(ProbeMapsTest, AoScalesItsDistanceByTheMappedValue) {
    ParserFixture fixture;
    SharedPtr<UvMapper> mapper;
    auto const occlusion = [&](std::string const& text) {
        MapXml xml(text.c_str());
        AoMap const ao(xml.validator, xml.map(), fixture.parser, mapper, fixture.naming);
        ProbeScene scene(OWN_BVH, 5.f);
        scene.addPlane(0.01f, 50.f, 0.f, &scene.nodes.cover);
        ShadeContext const point = scene.shadingPoint(0.1f, 0.2f);
        float alpha = 0.f;
        float const mono = ao.evalMono(point, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f);
        return mono;
    };
    // The cover is 0.01 above the floor: most rays of length 0.05 reach it, none of 0.05 x 0.1,
    // and every ray of 20 x 0.1, the lowest ones included.
    EXPECT_GT(occlusion("<map class='ao'><maxDistance>0.05</maxDistance></map>"), 0.5f);
    EXPECT_NEAR(occlusion(scaled("ao", "mappedDistance", "<maxDistance>0.05</maxDistance>")), 0.f, 1e-5f);
    EXPECT_NEAR(occlusion(scaled("ao", "mappedDistance", "<maxDistance>20</maxDistance>")), 1.f, 1e-5f);
}

TEST(ProbeMapsTest, RoundEdgesBendsWithTheScaledRadius) {
    ParserFixture fixture;
    SharedPtr<UvMapper> mapper;
    std::string const text = scaled("roundEdges", "mappedRadius", "<maxRadius>0.2</maxRadius><samples>16</samples>");
    MapXml xml(text.c_str());
    RoundEdgesMap const rounded(xml.validator, xml.map(), fixture.parser, mapper);

    // Near the open edge at x = 1 the map's radius is 0.2 x 0.95.
    ProbeScene viaMap(OWN_BVH, 1.f);
    Dir const bend = rounded.evalBump(viaMap.shadingPoint(0.95f, 0.05f), nullptr);
    ProbeScene viaShader(OWN_BVH, 1.f);
    RoundEdgesShader shader;
    shader.samples = 16;
    Dir const expected = shader.evalPerturbation(viaShader.shadingPoint(0.95f, 0.05f), 0.2f * 0.95f);
    EXPECT_GT(expected.x, 0.1f);
    EXPECT_EQ(bend, expected);
}
