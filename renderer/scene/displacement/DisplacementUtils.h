#pragma once

#include "base/common/Stack.h"
#include "renderer/structs/AnimatedIndexedType.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

class DisplacedTriangleData;
class GeometryGroup;

namespace Utils {

// The unit geometric normal (p1 - p0) x (p2 - p0) of the triangle at the time.
Dir computeGeometricNormal(float time, const DisplacedTriangleData& triangle, const GeometryGroup& group);

// The geometric normal at every time sample of the triangle's vertex triplets, or a static one.
AnimatedType<Dir> computeGeometricNormal(const DisplacedTriangleData& triangle, const GeometryGroup& group);

// Per-vertex tangents of the triangles in tangent-space vector mode: each face's unit tangent along
// the v direction of its tangent channel, summed over the faces that meet at a vertex with the same
// channel, the same UV index and a shared smoothing group, then normalised. Sets the triangles'
// tangentIndex. A face whose UVs give no tangent adds nothing; a sum of nothing stays zero.
void computeUVTangents(GeometryGroup& group, Stack<Dir>& tangents);

// The position indices of the point at fraction t from a to b: the blended positions, one per time
// sample of a (b's static index standing for every sample when b has none), appended to the
// vertices. With one sample of a or none, one static position from the first indices.
AnimatedIndexedType<Pos> interpolateAnimatedIndexedType(const AnimatedIndexedType<Pos>& a,
                                                        const AnimatedIndexedType<Pos>& b, float t,
                                                        Stack<Pos>& vertices);

} // namespace Utils
} // namespace Tessra
