#pragma once

namespace Tessra::ClusterBound {

// The thresholds shared by the two bounds of what a cluster of lights can send to a point, and by
// the clusters they bound: the light cut's (lightCuts/LightCut.cpp, lightCuts/LightTreeNode.cpp)
// and the group solver's (GroupDirectSolverNewGroup.cpp). Both bound the receiver's cosine, the
// emission cone and the emission lobe, then divide the flux by a squared distance.

// A cone cosine below this is the -1 of a cluster without a usable normal axis.
inline constexpr float NO_CONE_BELOW = -0.5f;
// A cosine above this counts as 1: emitters (or bounds) that all face one single direction.
inline constexpr float ONE_DIRECTION_COSINE = 0.999999f;
// Below -this the point lies surely outside the emission cone (no light).
inline constexpr float OUTSIDE_CONE_TOLERANCE = 0.001f;
// The smallest bound of an IES lobe (and of a mixed cluster's lobe): never 0, so that no such
// cluster is ruled out by its lobe alone.
inline constexpr float MIN_IES_LOBE = 0.01f;
// A cluster counts as far when its squared distance exceeds this many squared half extents of its
// emitters: its lobe is then bounded from the emission cosine alone, without the cone axis.
inline constexpr float FAR_HALF_EXTENTS_SQUARED = 8.f;
// Two lights' culling planes count as one plane, which culls for the whole cluster, when their
// normals are within about 0.8 degrees.
inline constexpr float SAME_PLANE_COSINE = 0.9999f;
// The squared distance that the flux is divided by never falls below this.
inline constexpr float MIN_SQUARED_DISTANCE = 1e-6f;

} // namespace Tessra::ClusterBound
