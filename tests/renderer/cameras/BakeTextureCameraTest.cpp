/*
 * Checks the path from a texel to the ray that bakes it, starting with the parts and ending with
 * the whole camera. The closest-point projection onto a UV triangle and the box hierarchy over UV
 * space are tested alone, then the camera is probed with single shots at a quad of two triangles.
 * quadData and texel supply that shared scene: its world positions follow from (uv - 0.25) * 4, so
 * each expected start can be worked out by hand. The last test compares the projection queries
 * with those of a pinhole camera.
 */
#include "renderer/cameras/BakeTextureCamera.h"

#include "renderer/cameras/PerspectiveCamera.h"
#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tessra {
namespace {

using Testing::near;
using Testing::shoot;

constexpr float INF = std::numeric_limits<float>::infinity();
// With 512 pixels a side, the UVs 0.25, 0.5 and 0.75 fall exactly on the pixel positions 128, 256
// and 384, so the edge cases meet the triangle edges without rounding.
Pixel const TEXTURE(512, 512);

// Sets the UVs alone, which is enough for the projection tests; quadData fills in positions and
// normals afterwards.
CameraData::BakeTriangle uvTriangle(Vector2 const a, Vector2 const b, Vector2 const c) {
    CameraData::BakeTriangle triangle{};
    triangle.uv[0] = a;
    triangle.uv[1] = b;
    triangle.uv[2] = c;
    return triangle;
}

TEST(ClosestTrianglePointTest, PointsOutsideGoToTheFirstEdgeThatSeparatesThem) {
    CameraData::BakeTriangle const counterClockwise = uvTriangle({0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f});
    CameraData::BakeTriangle const clockwise = uvTriangle({0.f, 0.f}, {0.f, 1.f}, {1.f, 0.f});
    struct Case {
        Vector2 point;
        Vector2 closest;
    };
    // The same table runs for both windings, because the sign of a triangle's area must not change
    // which side of an edge counts as outside.
    for (CameraData::BakeTriangle const& triangle : {counterClockwise, clockwise}) {
        // An inside point such as (0.2, 0.2) must come back unchanged. (1, 1) lies beyond the
        // slanted edge and drops at a right angle onto its middle (0.5, 0.5), while (-0.3, 0.4)
        // keeps its height and moves to x = 0.
        for (Case const& c : {Case{{0.2f, 0.2f}, {0.2f, 0.2f}}, Case{{0.5f, 0.f}, {0.5f, 0.f}},
                              Case{{0.5f, -1.f}, {0.5f, 0.f}}, Case{{1.f, 1.f}, {0.5f, 0.5f}},
                              Case{{-0.3f, 0.4f}, {0.f, 0.4f}}}) {
            EXPECT_TRUE(near(computeClosestTrianglePoint(triangle, c.point), c.closest, 1e-6f))
                << c.point.x << ", " << c.point.y << " clockwise " << (&triangle == &clockwise);
        }
    }
    // Outside two edges: the clamped projection onto the first of them in edge order.
    EXPECT_TRUE(near(computeClosestTrianglePoint(counterClockwise, {-1.f, -0.5f}), Vector2(0.f, 0.f), 0.f));
    // The first edge runs from (0, 0) to (1, 0), so the projected x of 1.5 is clamped to 1. The
    // tolerance of 0 asks for the exact corner.
    EXPECT_TRUE(near(computeClosestTrianglePoint(counterClockwise, {1.5f, -0.2f}), Vector2(1.f, 0.f), 0.f));
    // Here x + y = 0.6 keeps the point on the inner side of the slanted edge, so the edge on x = 0
    // is the one that separates it; the height 1.1 is clamped to the corner at 1.
    EXPECT_TRUE(near(computeClosestTrianglePoint(counterClockwise, {-0.5f, 1.1f}), Vector2(0.f, 1.f), 0.f));
}

// The box is a square of side 0.1 with its lower corner at (x, y), so its centre lies 0.05 further
// along both axes and sorting by centre equals sorting by corner.
UvBvh::LeafObject object(int const index, float const x, float const y) {
    return {index, {Vector2(x, y), Vector2(x + 0.1f, y + 0.1f)}};
}

TEST(UvBvhTest, ThreeObjectsStayInOneLeafAndMoreSplitAlongTheLongerSide) {
    UvBvh const small(Stack<UvBvh::LeafObject>{object(0, 0.f, 0.f), object(1, 0.5f, 0.f), object(2, 0.2f, 0.8f)});
    ASSERT_EQ(small.nodes().size(), 1);
    EXPECT_TRUE(small.nodes()[0].isLeaf());
    // A leaf doesn't hold its objects itself: objectList() is an index into the tree's
    // objectLists().
    EXPECT_EQ(small.objectLists()[small.nodes()[0].objectList()].size(), 3);

    struct Case {
        Stack<UvBvh::LeafObject> objects;
        // Object indices in the order the leaf must list them, so the right members in a wrong
        // order fail too.
        int firstHalf[2];
        int secondHalf[2];
        BoundingBox<Vector2> rootBox;
        BoundingBox<Vector2> firstBox;
    };
    // Wide: split by x; tall: split by y. Each half is sorted by the centres on that axis.
    Case const cases[] = {
        {{object(0, 0.9f, 0.f), object(1, 0.1f, 0.1f), object(2, 0.6f, 0.2f), object(3, 0.3f, 0.f)},
         {1, 3},
         {2, 0},
         {Vector2(0.1f, 0.f), Vector2(1.f, 0.3f)},
         {Vector2(0.1f, 0.f), Vector2(0.4f, 0.2f)}},
        {{object(0, 0.f, 0.9f), object(1, 0.1f, 0.1f), object(2, 0.2f, 0.6f), object(3, 0.f, 0.3f)},
         {1, 3},
         {2, 0},
         {Vector2(0.f, 0.1f), Vector2(0.3f, 1.f)},
         {Vector2(0.f, 0.1f), Vector2(0.2f, 0.4f)}},
    };
    for (Case const& c : cases) {
        UvBvh const tree{Stack<UvBvh::LeafObject>(c.objects)};
        // Four objects are one too many for a single leaf, which gives a root and two leaves of
        // two objects each.
        ASSERT_EQ(tree.nodes().size(), 3);
        UvBvh::Node const& root = tree.nodes()[0];
        ASSERT_FALSE(root.isLeaf());
        // One child index is enough for both halves: the first child is at node 1 and the second
        // directly after it at node 2.
        EXPECT_EQ(root.child, 1);
        UvBvh::Node const& first = tree.nodes()[1];
        UvBvh::Node const& second = tree.nodes()[2];
        ASSERT_TRUE(first.isLeaf());
        ASSERT_TRUE(second.isLeaf());
        auto const& firstList = tree.objectLists()[first.objectList()];
        auto const& secondList = tree.objectLists()[second.objectList()];
        ASSERT_EQ(firstList.size(), 2);
        ASSERT_EQ(secondList.size(), 2);
        // In the wide case the centres lie at x = 0.95, 0.15, 0.65 and 0.35 for the objects 0 to
        // 3. Sorted, that is 1, 3, 2, 0, which is cut in the middle into {1, 3} and {2, 0}.
        EXPECT_EQ(firstList[0].index, c.firstHalf[0]);
        EXPECT_EQ(firstList[1].index, c.firstHalf[1]);
        EXPECT_EQ(secondList[0].index, c.secondHalf[0]);
        EXPECT_EQ(secondList[1].index, c.secondHalf[1]);
        EXPECT_TRUE(near(root.box.minimum, c.rootBox.minimum, 1e-6f));
        EXPECT_TRUE(near(root.box.maximum, c.rootBox.maximum, 1e-6f));
        EXPECT_TRUE(near(first.box.minimum, c.firstBox.minimum, 1e-6f));
        EXPECT_TRUE(near(first.box.maximum, c.firstBox.maximum, 1e-6f));
    }
}

TEST(UvBvhTest, WalkVisitsOnlyLeavesWhoseBoxesHoldThePoint) {
    Stack<UvBvh::LeafObject> objects;
    // Eight columns 0.125 apart and five rows 0.2 apart. The boxes are 0.1 wide, so they never
    // overlap and a point has at most one owner.
    for (int i = 0; i < 40; ++i) {
        objects.push(object(i, float(i % 8) * 0.125f, float(i / 8) * 0.2f));
    }
    UvBvh const tree(std::move(objects));
    // The first three points lie in the boxes of objects 0, 19 and 39; for example (0.38, 0.45) is
    // in column 3 and row 2, which is 2 * 8 + 3. The last lies outside the whole grid.
    for (Vector2 const point : {Vector2(0.01f, 0.01f), Vector2(0.38f, 0.45f), Vector2(0.9f, 0.85f), Vector2(2.f, 2.f)}) {
        int visited = 0;
        bool foundOwner = false;
        // The walk hands over whole leaves, including objects whose own box misses the point, so
        // the owner has to be searched for among the candidates.
        tree.forEachCandidate(point, [&](UvBvh::LeafObject const& candidate) {
            ++visited;
            foundOwner |= candidate.box.minimum.x <= point.x && point.x <= candidate.box.maximum.x &&
                          candidate.box.minimum.y <= point.y && point.y <= candidate.box.maximum.y;
        });
        bool const covered = point.x < 1.f;
        EXPECT_EQ(foundOwner, covered) << point.x;
        // The bound of 12 out of 40 objects shows that the tree prunes; visiting everything would
        // still find the owner. Outside the root box nothing may be visited at all.
        EXPECT_LE(visited, covered ? 12 : 0) << point.x;
    }
}

// Two triangles covering the UV square [0.25, 0.75]^2, mapped onto the world square [0, 2]^2 at
// z = 0. The first has its lower right half and normals that lean towards +x at its second vertex;
// the second has its upper left half and normals leaning towards +y.
CameraData quadData(float const padding) {
    CameraData data;
    data.type = CameraType::TextureBake;
    data.bakeEdgePadding = padding;
    CameraData::BakeTriangle lower = uvTriangle({0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f});
    lower.pos[0] = Pos(0.f, 0.f, 0.f);
    lower.pos[1] = Pos(2.f, 0.f, 0.f);
    lower.pos[2] = Pos(2.f, 2.f, 0.f);
    lower.normal[0] = Dir(0.f, 0.f, 1.f);
    // Not of unit length on purpose of the arithmetic below: a weight of 0.4 on this vertex gives
    // the blended normal (0.4, 0, 1), which is normalised only after blending.
    lower.normal[1] = Dir(1.f, 0.f, 1.f);
    lower.normal[2] = Dir(0.f, 0.f, 1.f);
    CameraData::BakeTriangle upper = uvTriangle({0.25f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f});
    upper.pos[0] = Pos(0.f, 0.f, 0.f);
    upper.pos[1] = Pos(2.f, 2.f, 0.f);
    upper.pos[2] = Pos(0.f, 2.f, 0.f);
    for (Dir& normal : upper.normal) {
        normal = Dir(0.f, 2.f, 2.f);
    }
    // The order matters: on the shared diagonal the tests expect the lower triangle, the first one
    // met, to win.
    data.bakeTriangles = {lower, upper};
    return data;
}

Vector2 texel(float const u, float const v) {
    return {u * float(TEXTURE.x), v * float(TEXTURE.y)};
}

TEST(BakeTextureCameraTest, TexelsInsideATriangleLookDownOntoTheirSurfacePoint) {
    BakeTextureCamera const camera(TEXTURE, quadData(0.f));
    float const invSqrt2 = std::sqrt(0.5f);
    struct Case {
        Vector2 texel;
        Pos surface;
        Dir direction;
    };
    // The UV (0.6, 0.4) has the weights 0.3, 0.4 and 0.3 in the lower triangle, so x = 0.4 * 2 +
    // 0.3 * 2 = 1.4 and y = 0.3 * 2 = 0.6.
    for (Case const& c : {Case{texel(0.6f, 0.4f), {1.4f, 0.6f, 0.f}, normalize(Dir(-0.4f, 0.f, -1.f))},
                          Case{texel(0.3f, 0.7f), {0.2f, 1.8f, 0.f}, {0.f, -invSqrt2, -invSqrt2}},
                          // On the shared edge both are at distance 0: the first met keeps the texel
                          // (its weight on the second vertex is raised to 1e-4).
                          Case{texel(0.5f, 0.5f), {1.0002f, 1.f, 0.f}, {0.f, 0.f, -1.f}}}) {
        Testing::CameraShot const shot = shoot(camera, c.texel, 0.9f, Vector2(0.1f, 0.8f));
        // The start is raised off the surface by an amount that grows with the distance from the
        // world origin, as float rounding does; the constant part keeps it above 0 at the origin
        // itself.
        float const lift = length(toDir(c.surface)) * 1e-5f + 1e-6f;
        EXPECT_TRUE(near(shot.ray.direction, c.direction, 1e-6f)) << c.texel.x << ", " << c.texel.y;
        EXPECT_TRUE(near(shot.ray.origin, c.surface - c.direction * lift, 2e-6f)) << c.texel.x << ", " << c.texel.y;
        EXPECT_TRUE(near(shot.ray.at(lift), c.surface, 2e-6f));
        // The gap to the surface is already in the origin, so the ray's range can begin at 0
        // without skipping anything.
        EXPECT_EQ(shot.ray.tNear, 0.f);
        EXPECT_EQ(shot.ray.tFar, INF);
        EXPECT_TRUE(Testing::allChannels(shot.weight, 1.f));
    }
    EXPECT_FALSE(camera.isPerspective());
}

TEST(BakeTextureCameraTest, RayStartsStayInsideTheTriangle) {
    BakeTextureCamera const camera(TEXTURE, quadData(0.f));
    // The weights of the second and third vertices are at least 1e-4 and their sum below 0.9999, so
    // the start never lies on an edge. The origins are lifted by about 2e-5 along the normal.
    struct Case {
        Vector2 texel;
        Pos start;
    };
    // At (0.75, 0.25) the second and third weights become 0.9998 and 0.0001, so x = 2 * 0.9999 =
    // 1.9998 and y = 2 * 0.0001 = 0.0002.
    for (Case const& c : {Case{texel(0.75f, 0.25f), {1.9998f, 0.0002f, 0.f}}, Case{texel(0.75f, 0.5f), {1.9996f, 0.9996f, 0.f}},
                          Case{texel(0.75f, 0.75f), {1.9998f, 1.9996f, 0.f}}, Case{texel(0.25f, 0.25f), {0.0004f, 0.0002f, 0.f}}}) {
        LimitedRay const ray = shoot(camera, c.texel).ray;
        // The tolerance leaves room for the lift but stays below the inset of at least 0.0002 from
        // the edges, so a start on an edge would fail.
        EXPECT_TRUE(near(ray.origin, c.start, 5e-5f)) << c.texel.x << ", " << c.texel.y;
        EXPECT_LT(ray.at(2.5e-5f).x, 2.f);
    }
}

TEST(BakeTextureCameraTest, PaddingBakesTexelsJustOutsideFromTheNearestEdgePoint) {
    BakeTextureCamera const unpadded(TEXTURE, quadData(0.f));
    BakeTextureCamera const padded(TEXTURE, quadData(2.f));
    // Padding is measured in pixels: 1.5 past the edge at 384 is within the padding of 2, and 3 is
    // beyond it.
    Vector2 const justOutside(0.75f * 512.f + 1.5f, 256.f);
    Vector2 const farOutside(0.75f * 512.f + 3.f, 256.f);

    Testing::CameraShot const baked = shoot(padded, justOutside);
    EXPECT_TRUE(Testing::allChannels(baked.weight, 1.f));
    // The nearest edge point is the UV (0.75, 0.5), so the start equals the one for a texel lying
    // exactly on that edge.
    EXPECT_TRUE(near(baked.ray.origin, Pos(1.9996f, 0.9996f, 0.f), 5e-5f));

    for (Testing::CameraShot const& missed : {shoot(unpadded, justOutside), shoot(padded, farOutside),
                                              shoot(padded, texel(0.1f, 0.9f))}) {
        EXPECT_TRUE(missed.weight.r == 0.f && missed.weight.g == 0.f && missed.weight.b == 0.f);
        EXPECT_TRUE(near(missed.ray.origin, Pos(1e10f, 1e10f, 1e10f), 0.f));
        EXPECT_TRUE(near(missed.ray.direction, Dir(1.f, 1.f, 1.f), 0.f));
        // With both limits at infinity no finite hit can fall in the range; origin and direction
        // are mere finite fillers.
        EXPECT_EQ(missed.ray.tNear, INF);
        EXPECT_EQ(missed.ray.tFar, INF);
    }
}

TEST(BakeTextureCameraTest, WithoutTrianglesNoTexelHasARay) {
    CameraData data;
    data.type = CameraType::TextureBake;
    // Padding is set so that a search around the texel would have every chance to find something,
    // yet an empty triangle list must still give a miss.
    data.bakeEdgePadding = 5.f;
    BakeTextureCamera const camera(TEXTURE, data);
    for (Vector2 const position : {texel(0.f, 0.f), texel(0.5f, 0.5f)}) {
        Testing::CameraShot const shot = shoot(camera, position);
        EXPECT_EQ(shot.weight.r, 0.f);
        EXPECT_EQ(shot.ray.tNear, INF);
    }
}

// The other queries come from a pinhole camera at the description's origin looking at its target,
// whose axes stay defined for a horizontal and for a vertical line of sight.
TEST(BakeTextureCameraTest, OtherQueriesComeFromAWellDefinedViewCamera) {
    struct View {
        Pos origin;
        Pos target;
        // Goes to the reference camera alone. The bake camera isn't given it and has to arrive at
        // matching axes from origin and target.
        Dir up;
    };
    for (View const& view : {View{{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}},
                             View{{0.f, 0.f, 10.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
                             View{{1.f, -5.f, 2.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}}}) {
        CameraData data = quadData(1.f);
        data.origin.setStatic(view.origin);
        data.target.setStatic(view.target);
        BakeTextureCamera const camera(TEXTURE, data);

        CameraData reference;
        reference.createPerspective(data.origin, data.target, AnimatedType<Dir>(view.up), AnimatedType<float>(0.7853982f));
        PerspectiveCamera<NoDof> const pinhole(TEXTURE, Bucket(Pixel(0, 0), TEXTURE), reference);

        // A point on the line of sight, three times as far away as the target, must project to the
        // image centre at any distance.
        Pos const ahead = view.origin + (view.target - view.origin) * 3.f;
        Vector2 const centre = camera.unproject(0.5f, ahead, Vector2(0.5f, 0.5f));
        EXPECT_TRUE(near(centre, Vector2(256.f, 256.f), 1e-2f)) << view.origin.z;
        // The centre can't reveal a rolled image or a different field of view, so a point off the
        // axis is compared as well.
        Pos const aside = ahead + Dir(0.3f, 0.2f, 0.1f);
        EXPECT_TRUE(near(camera.unproject(0.5f, aside, {}), pinhole.unproject(0.5f, aside, {}), 1e-3f));
        Ray ray;
        Ray referenceRay;
        Vector2 seen;
        Vector2 referenceSeen;
        EXPECT_FLOAT_EQ(camera.sensorResponse(0.5f, aside, {}, ray, seen).r,
                        pinhole.sensorResponse(0.5f, aside, {}, referenceRay, referenceSeen).r);
        EXPECT_TRUE(near(seen, referenceSeen, 0.f));
        EXPECT_FLOAT_EQ(camera.pixelToWorldRatio(0.5f, aside, nullptr, 2.f), pinhole.pixelToWorldRatio(0.5f, aside, nullptr, 2.f));
        // The same distance as the point ahead, but mirrored through the camera, so that only the
        // side differs.
        BoundingBox<Pos> const behind{view.origin - (view.target - view.origin) * 3.f - Dir(0.1f, 0.1f, 0.1f),
                                      view.origin - (view.target - view.origin) * 3.f + Dir(0.1f, 0.1f, 0.1f)};
        EXPECT_FALSE(camera.intersectsFrustum(0.5f, behind));
        EXPECT_TRUE(camera.intersectsFrustum(0.5f, BoundingBox<Pos>{ahead - Dir(1.f, 1.f, 1.f), ahead + Dir(1.f, 1.f, 1.f)}));
    }
}

} // namespace
} // namespace Tessra
