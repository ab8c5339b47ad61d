/*
 * Checks that validating a group drops primitives with vertex, normal, mapping or material indices
 * that do not fit and leaves the others in place. The fixture fills one group with small arrays of
 * known size, and goodTriangle gives a triangle that fits them. The rows of CASES alter a copy of
 * that triangle and run twice, once through the ordinary primitives and once through the displaced
 * triangles. The remaining tests cover mapping indices that are bad themselves, groups and
 * primitives without arrays, and the error logged for a group.
 */
#include "renderer/api/Logger.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "tests/support/RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace Tessra;

namespace {

// Four vertices, three normals, three mapping coordinates, two channels per corner.
class GeometryValidationTest : public ::testing::Test {
protected:
    GeometryValidationTest() : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(4))) {
        for (int k = 0; k < 4; ++k) {
            group.vertices.push(Pos(float(k), 0.f, float(k * k)));
        }
        for (int k = 0; k < 3; ++k) {
            group.normals.push(Dir(0.f, 1.f, 0.f));
            group.mapCoords.push(Pos(float(k), 1.f, 0.f));
        }
        // A corner with map base b reads entry b + channel, so the bases 0, 2 and 4 read the pairs
        // (0, 1), (1, 2) and (2, 0). With two channels the six entries are used up exactly.
        for (std::int32_t const index : {0, 1, 1, 2, 2, 0}) {
            group.mapCoordIndices.push(index);
        }
        group.setMapChannelCount(2);
    }

    // Has to stay declared before group: members are initialised in declaration order, and the
    // reference is bound to a group that this scene creates.
    Scene scene;
    GeometryGroup& group;
};

TriangleData goodTriangle() {
    TriangleData data;
    data.materialId = 0;
    data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
    data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
    data.mapIndexBase = StaticArray<std::int32_t, 3>(0, 2, 4);
    return data;
}

// Replaces the static triplet with two samples. Either sample can then hold the bad index, so
// validation has to look at both.
template <typename Triplets>
void setSamples(Triplets& triplets, IndexTriplet const& first, IndexTriplet const& second) {
    triplets.samples().resize(2, false);
    triplets.sample(0) = first;
    triplets.sample(1) = second;
}

struct Case {
    char const* name;
    std::function<void(TriangleData&)> change;
    bool valid;
};

// Valid indices run to 3 for vertices, 2 for normals and 5 for map bases before channels are
// added. Base 5 fits channel 0, but channel 1 would read entry 6, one past the end. Three bases of
// -1 mean no mapping and pass, while a -5 in one corner is an error.
std::vector<Case> const CASES = {
    {"good", [](TriangleData&) {}, true},
    {"no mapping coordinates", [](TriangleData& t) { t.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1); }, true},
    {"edge flags", [](TriangleData& t) { t.edgeFlags = StaticArray<bool, 3>(true, false, true); }, true},
    {"vertex index past the end", [](TriangleData& t) { t.vertexIndices.staticValue()[2] = 4; }, false},
    {"negative vertex index", [](TriangleData& t) { t.vertexIndices.staticValue()[0] = -1; }, false},
    {"normal index past the end", [](TriangleData& t) { t.normalIndices.staticValue()[1] = 3; }, false},
    {"negative material", [](TriangleData& t) { t.materialId = -1; }, false},
    {"map base past the end", [](TriangleData& t) { t.mapIndexBase[2] = 6; }, false},
    {"second channel past the end", [](TriangleData& t) { t.mapIndexBase[1] = 5; }, false},
    {"negative map base", [](TriangleData& t) { t.mapIndexBase[1] = -5; }, false},
    {"animated vertices",
     [](TriangleData& t) {
         setSamples(t.normalIndices, IndexTriplet(0, 1, 2), IndexTriplet(2, 1, 0));
         // Vertex 3 is the last of the four, so this sample sits right at the limit and has to
         // pass.
         setSamples(t.vertexIndices, IndexTriplet(0, 1, 2), IndexTriplet(1, 2, 3));
     },
     true},
    {"animated vertex sample past the end",
     [](TriangleData& t) {
         setSamples(t.normalIndices, IndexTriplet(0, 1, 2), IndexTriplet(2, 1, 0));
         // Only the second sample is bad, so a check that stopped at the first one would keep this
         // triangle.
         setSamples(t.vertexIndices, IndexTriplet(0, 1, 2), IndexTriplet(1, 2, 9));
     },
     false},
    {"animated normal sample past the end",
     [](TriangleData& t) { setSamples(t.normalIndices, IndexTriplet(0, 1, 2), IndexTriplet(2, 1, 3)); }, false},
};

} // namespace

TEST_F(GeometryValidationTest, TrianglesWithIndicesOutsideTheirArraysAreDropped) {
    for (Case const& c : CASES) {
        TriangleData data = goodTriangle();
        c.change(data);
        // The fixture lives through the whole loop, so the primitives of the previous row have to
        // go before the counts mean anything.
        group.deleteAllPrimitives();
        // The address is kept to show that the good triangle itself survives, not merely that one
        // primitive is left.
        Abstract::Primitive* const kept = group.addPrimitive(goodTriangle());
        group.addPrimitive(data);
        // Cleared after both adds, so a set flag below can only come from validateIndices. It must
        // stay clear when nothing was dropped.
        group.primitivesChanged = false;
        Testing::RecordingLogger logger;
        int const dropped = group.validateIndices(&logger);
        EXPECT_EQ(dropped, c.valid ? 0 : 1) << c.name;
        EXPECT_EQ(group.numPrimitives(), c.valid ? 2 : 1) << c.name;
        EXPECT_EQ(group.getNthPrimitive(0), kept) << c.name;
        EXPECT_EQ(group.primitivesChanged, !c.valid) << c.name;
        EXPECT_EQ(logger.types().size(), c.valid ? 0u : 1u) << c.name;
    }
}

TEST_F(GeometryValidationTest, DisplacedTrianglesWithBadIndicesAreDropped) {
    for (Case const& c : CASES) {
        DisplacedTriangleData data;
        // Assigns only the TriangleData part; the displacement members keep their defaults.
        static_cast<TriangleData&>(data) = goodTriangle();
        c.change(data);
        group.displacedTriangles.clear();
        DisplacedTriangleData good;
        static_cast<TriangleData&>(good) = goodTriangle();
        // The 7 tags the good triangle. It is added last, so back() has to show the tag whether or
        // not the triangle before it was dropped.
        good.maxDisplacement = 7.f;
        group.addPrimitive(data);
        group.addPrimitive(good);
        EXPECT_EQ(group.validateIndices(nullptr), c.valid ? 0 : 1) << c.name;
        ASSERT_EQ(group.displacedTriangles.size(), c.valid ? 2 : 1) << c.name;
        EXPECT_EQ(group.displacedTriangles.back().maxDisplacement, 7.f) << c.name;
    }
}

TEST_F(GeometryValidationTest, MappingIndicesOutsideTheCoordinatesDropTheTrianglesUsingThem) {
    // There are three mapping coordinates, so index 3 is one too far.
    group.mapCoordIndices[3] = 3; // read by the corner whose base is 2, channel 1
    group.addPrimitive(goodTriangle());
    TriangleData other = goodTriangle();
    // Bases 0, 0 and 4 read entries 0, 1, 4 and 5 and so avoid the bad entry 3. This triangle
    // stays, while the one with base 2 goes.
    other.mapIndexBase = StaticArray<std::int32_t, 3>(0, 0, 4);
    group.addPrimitive(other);
    EXPECT_EQ(group.validateIndices(nullptr), 1);
    EXPECT_EQ(group.numPrimitives(), 1);
}

TEST_F(GeometryValidationTest, AGroupWithoutMappingCoordinatesKeepsItsTriangles) {
    group.mapCoordIndices.clear();
    group.mapCoords.clear();
    // The bases 0, 2 and 4 point into an array that is now empty. Without mapping coordinates in
    // the group they must not count as out of range.
    group.addPrimitive(goodTriangle());
    EXPECT_EQ(group.validateIndices(nullptr), 0);
}

TEST_F(GeometryValidationTest, SpheresAndFractalsNeedNoArrays) {
    group.vertices.clear();
    group.normals.clear();
    group.addPrimitive(SphereData());
    VolumeFractalData fractal;
    fractal.materialId = 2;
    group.addPrimitive(fractal);
    SphereData withoutMaterial;
    withoutMaterial.materialId = -1;
    group.addPrimitive(withoutMaterial);
    // Both spheres go, as each has material id -1. The fractal has material 2 and stays although
    // the group has no vertices or normals.
    EXPECT_EQ(group.validateIndices(nullptr), 2) << "the default material id -1 has no material";
    EXPECT_EQ(group.numPrimitives(), 1);
}

TEST_F(GeometryValidationTest, OneErrorPerGroupNamesTheGroupAndTheCount) {
    TriangleData bad = goodTriangle();
    bad.vertexIndices.staticValue()[0] = 100;
    group.addPrimitive(bad);
    group.addPrimitive(goodTriangle());
    group.addPrimitive(bad);
    GeometryGroup& other = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(9));
    other.addPrimitive(bad);
    Testing::RecordingLogger logger;
    // Two bad triangles in group 4 and one in group 9 give 3 drops in total but only one message
    // for each group.
    EXPECT_EQ(scene.validateGeometry(&logger), 3);
    ASSERT_EQ(logger.types().size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(logger.types()[k], LogMessage::Type::Error);
    }
    std::vector<String> const texts = logger.texts();
    // The test does not depend on which group is reported first, so it looks up the message of
    // group 4 by its text.
    bool const fourFirst = texts[0].find(String("group 4")) != String::nPos;
    String const& four = fourFirst ? texts[0] : texts[1];
    EXPECT_NE(four.find(String("2 primitive")), String::nPos);
    // A second pass finds nothing more to drop and stays quiet.
    EXPECT_EQ(scene.validateGeometry(&logger), 0);
    EXPECT_EQ(logger.types().size(), 2u);
}
