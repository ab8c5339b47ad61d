/*
 * Chooses, for one shading point, the light-tree nodes through which lights are then picked, and
 * turns them into a selection table. The calls go in the order start, refineToSettings,
 * prepareToSample; positionOf, clusterProbability and findCluster need the tables that the last of
 * these fills. Refinement works on a max-heap of errors whose entries hold indices into the
 * clusters array, so sorting moves entries while the clusters stay in place. clusterBound supplies
 * both the error that drives refinement and the local part of a cluster's selection weight; the
 * rest of that weight is the node's own estimate.
 */
#include "renderer/directLighting/lightCuts/LightCut.h"

#include "base/math/Float4Functions.h"
#include "renderer/directLighting/ClusterBoundTerms.h"
#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "renderer/directLighting/lightCuts/LightTreeNode.h"
#include "renderer/lights/Light.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using Node = LightTreeNode;
using namespace ClusterBound;

// For a half extent h, dot(absolute(d), h) is how far the box reaches from its centre along d; the
// box tests below are built on this.
Dir absolute(Dir const& d) noexcept {
    return {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
}

// An upper bound of the cosine between `axis` and the directions from a box (centre offset
// `toBox` from the reference point, half extent `halfSize`) seen along the axis; -1 when the whole
// box lies behind the plane through the reference point across the axis.
float cosineBound(Dir const& axis, Dir const& toBox, Dir const& halfSize) noexcept {
    // With axis (0, 0, 1), a box centred at (3, 0, 4) and half extents of 1, front is 5,
    // acrossSquared 9 and spread 3. The box then comes within 2 of the axis, and the result is 5 /
    // sqrt(25 + 4), about 0.93. The farthest reach along the axis and the least distance across it
    // may belong to different corners, so this is a bound and not the exact cosine.
    float const along = dot(axis, toBox);
    float const front = dot(absolute(axis), halfSize) + along;
    if (front <= 0.f) {
        return -1.f;
    }
    Dir const across = toBox - along * axis;
    float const acrossSquared = dot(across, across);
    float const spread = dot(absolute(across), halfSize);
    // A box that reaches the axis, or is centred on it, can lie along it.
    if (spread >= acrossSquared) {
        return 1.f;
    }
    // Both sides of the triangle are scaled by acrossSquared, so the length of across needs no
    // square root of its own.
    float const frontScaled = front * acrossSquared;
    float const backLeft = acrossSquared - spread;
    return frontScaled / std::sqrt(frontScaled * frontScaled + backLeft * backLeft * acrossSquared);
}

// The four powers b^e0 .. b^e3 in one call.
Float4 powers(float const base, float const e0, float const e1, float const e2, float const e3) noexcept {
    return powApprox(Float4(base), Float4(e0, e1, e2, e3));
}

// The lobe terms of a cosine power k and an IES lobe of exponent k at cosine x.
float plainLobe(float const k, float const xPowK1) noexcept {
    // The caller has already raised x to k + 1: k = 3 at x = 0.5 gives 4 * 0.0625 = 0.25.
    return (k + 1.f) * xPowK1;
}

float iesLobe(float const k, float const xPowK) noexcept {
    // Here the power is k itself, unlike in the plain lobe: k = 3 at x = 0.5 gives 2 * 4 * 0.125 =
    // 1, before the floor is applied.
    return std::max(MIN_IES_LOBE, 2.f * (k + 1.f) * xPowK);
}

// The lobe factor when the cluster is far away compared with its emitters' extent.
float farLobe(Node const& node, float const e) noexcept {
    float const pmin = node.exponentRange[0];
    float const pmax = node.exponentRange[1];
    float const imin = node.exponentRange[2];
    float const imax = node.exponentRange[3];
    bool const allPlain = node.hasFlag(Node::NODE_ALL_PLAIN);
    // This close to the axis the powers count as 1, which leaves the peak factor of the lobe with
    // the largest exponent.
    if (e > ONE_DIRECTION_COSINE) {
        if (allPlain) {
            return pmax + 1.f;
        }
        if (node.hasFlag(Node::NODE_ALL_IES) || node.material != nullptr) {
            return 2.f * (imax + 1.f);
        }
        return std::max(pmax + 1.f, 2.f * (imax + 1.f));
    }
    Float4 const p = powers(e, pmin + 1.f, pmax + 1.f, imin, imax);
    if (node.material != nullptr) {
        if (!allPlain) {
            return iesLobe(imax, p[3]);
        }
        return pmax == 0.f ? e : plainLobe(pmax, p[1]);
    }
    if (allPlain) {
        if (pmin == 0.f && pmax == 0.f) {
            return e;
        }
        // Either end of the exponent range can win: at x = 0.5 exponent 0 gives 0.5 and exponent 3
        // gives 0.25, while at x = 0.9 they give 0.9 and about 2.62.
        return std::max(plainLobe(pmin, p[0]), plainLobe(pmax, p[1]));
    }
    if (node.hasFlag(Node::NODE_ALL_IES)) {
        return std::max(iesLobe(imin, p[2]), iesLobe(imax, p[3]));
    }
    // The floor enters once here instead of through iesLobe, with the same result for both IES
    // terms.
    return std::max({MIN_IES_LOBE, plainLobe(pmin, p[0]), plainLobe(pmax, p[1]), 2.f * (imin + 1.f) * p[2],
                     2.f * (imax + 1.f) * p[3]});
}

// The lobe factor near the cluster: each lobe averaged over the cosine towards the point (c) and
// the emission bound (e).
float nearLobe(Node const& node, float const c, float const e) noexcept {
    float const pmin = node.exponentRange[0];
    float const pmax = node.exponentRange[1];
    float const imin = node.exponentRange[2];
    float const imax = node.exponentRange[3];
    // Lanes 0 and 1 hold plain powers raised to the exponent plus 1, lanes 2 and 3 IES powers
    // raised to the exponent itself. The lane and the k handed to the averages below must
    // therefore belong together.
    Float4 const pc = powers(c, pmin + 1.f, pmax + 1.f, imin, imax);
    Float4 const pe = powers(e, pmin + 1.f, pmax + 1.f, imin, imax);
    auto const plainAverage = [&](int const lane, float const k) {
        return 0.5f * (k + 1.f) * (pc[lane] + pe[lane]);
    };
    auto const iesAverage = [&](int const lane, float const k) {
        return 0.5f * (iesLobe(k, pc[lane]) + iesLobe(k, pe[lane]));
    };
    if (node.material != nullptr) {
        if (!node.hasFlag(Node::NODE_ALL_PLAIN)) {
            return iesAverage(3, imax);
        }
        return pmax == 0.f ? 0.5f * (c + e) : plainAverage(1, pmax);
    }
    float const plain =
        pmin == 0.f && pmax == 0.f ? 0.5f * (c + e) : std::max(plainAverage(0, pmin), plainAverage(1, pmax));
    if (node.hasFlag(Node::NODE_ALL_PLAIN)) {
        return plain;
    }
    float const ies = std::max(iesAverage(2, imin), iesAverage(3, imax));
    if (node.hasFlag(Node::NODE_ALL_IES)) {
        return ies;
    }
    return std::max(plain, ies);
}

// Whether a child surely sends no light to p: its emitters all face one way, away from p, and
// none emits to both sides.
bool facesAway(Node const& child, Pos const& p) noexcept {
    if (!(child.coneCos >= NO_CONE_BELOW && child.coneCos > ONE_DIRECTION_COSINE) ||
        child.hasFlag(Node::NODE_ANY_TWO_SIDED)) {
        return false;
    }
    // The sum is the greatest distance by which p lies in front of any position in the emitter
    // box, so at 0 or less p is behind all of them.
    return dot(p - child.emitterCenter, child.coneAxis) + dot(absolute(child.coneAxis), child.emitterHalfSize) <= 0.f;
}

} // namespace

std::pair<Abstract::Light const*, float> LightCut::CutCluster::sample(float const fracLocal,
                                                                      float& u) const noexcept {
    auto const [leaf, probability] = sampleLeaf(fracLocal, u);
    return {leaf->light, probability};
}

// A node weighs x * flux + estimate, which for the top comes to a when invFlux is the reciprocal
// of its flux. The descent needs the children's flux and estimates to add up to their parent's.
// With estimate 0.2, fracLocal 0.3 and u = 0.5, b starts at 0.25; a left child with half the flux
// and estimate 0.08 weighs 0.23, so the walk goes right with b = 0.02. If that is a leaf, it
// weighs 0.27 and has probability 0.54.
std::pair<LightTreeNode const*, float> LightCut::CutCluster::sampleLeaf(float const fracLocal,
                                                                        float& u) const noexcept {
    Node const* const top = node;
    if (top->isLeaf()) {
        return {top, 1.f};
    }
    float const a = top->estimate + fracLocal;
    float const x = fracLocal * top->invFlux;
    float b = u * a;
    Node const* r = top;
    while (!r->isLeaf()) {
        Node const* const left = r->left;
        float const c = x * left->flux + left->estimate;
        // The margin sends a b that is just short of c to the right, where it may turn slightly
        // negative; the final rescaling of u catches that.
        if (b < c - 1e-6f) {
            r = left;
        } else {
            b -= c;
            r = r->right;
        }
    }
    float const w = x * r->flux + r->estimate;
    // This equals w / a when invEstimateLocal is the reciprocal of a, so fracLocal has to be the
    // share that the tree was built with. Rounding that lifts w above a is capped at 1.
    float const probability = w > a ? 1.f : w * top->invEstimateLocal;
    u = b > 0.f && b < w ? b / w : 0.f;
    return {r, probability};
}

// The arrays keep their old contents; the zero counts and cleared bits keep them from being read.
// The negative invTotal makes isPrepared false.
void LightCut::clear() noexcept {
    heapCount = 0;
    occupied.reset();
    total = 0.;
    envNodes = nullptr;
    envNodeCount = 0;
    invTotal = -1.f;
}

void LightCut::start(LightTreeNode const* const root, float const time, Pos const& position, Dir const& normal,
                     ShadingPtType const type, LightCutSettings const* const settings,
                     LightTreeNode* const* const envNodes, int const envNodeCount) noexcept {
    clear();
    this->envNodes = envNodes;
    this->envNodeCount = envNodeCount;
    this->time = time;
    pos = position;
    this->normal = normal;
    this->type = type;
    this->settings = settings;
    if (root != nullptr) {
        // enter evaluates the bound at once, so the point's fields have to be set before this. The
        // settings and environment leaves are kept as pointers and must outlive the cut's use.
        heap[0] = enter(0, root);
        total = clusters[0].bound;
        heapCount = 1;
    }
}

// Multiplies the receiver cosine, flux and lobe factor and divides by a softened squared distance.
// The result -1 excludes the node from selection, whereas 0 leaves it selectable through its
// estimate.
float LightCut::clusterBound(LightTreeNode const& node) const noexcept {
    Pos const& p = pos;
    if (node.hasFlag(Node::NODE_ENVIRONMENT)) {
        return node.light->radianceBound(time, p, normal, type);
    }
    if (node.hasFlag(Node::NODE_CULLING_PLANE) && dot(p - node.cullingPoint, node.cullingNormal) < 0.f) {
        return -1.f;
    }

    // How far the cluster can lie in front of the receiving surface.
    float receiver = 1.f;
    if (type == FrontSide) {
        receiver = cosineBound(normal, node.center - p, node.halfSize);
        if (receiver <= 0.f) {
            return -1.f;
        }
    }

    // How far the point can lie within the emission cone.
    Dir const r = node.emitterCenter - p;
    float emission = 1.f;
    if (node.coneCos >= NO_CONE_BELOW) {
        // The box is symmetric, so negating r alone turns the offsets from the point into
        // directions from the emitters towards it.
        float cosine = std::max(0.f, cosineBound(node.coneAxis, -r, node.emitterHalfSize));
        bool inside = node.coneCos <= cosine;
        if (!inside && node.hasFlag(Node::NODE_ANY_TWO_SIDED)) {
            float const backCosine = std::max(0.f, cosineBound(-node.coneAxis, -r, node.emitterHalfSize));
            inside = node.coneCos <= backCosine;
            cosine = std::max(cosine, backCosine);
        }
        if (!inside) {
            if (node.coneCos > ONE_DIRECTION_COSINE) {
                if (cosine <= 0.f) {
                    return -1.f;
                }
                emission = cosine;
            } else {
                // This is the cosine of the angle left between the point's direction and the edge
                // of the cone. A cone of 30 degrees and a direction 60 degrees off the axis give
                // 0.866 * 0.5 + sqrt(0.75 * 0.25) = 0.866, the cosine of 30 degrees.
                float const x = node.coneCos * cosine + std::sqrt((1.f - cosine * cosine) * node.coneSin2);
                if (x < -OUTSIDE_CONE_TOLERANCE) {
                    return -1.f;
                }
                if (x <= 0.f) {
                    return 0.f;
                }
                emission = x;
            }
        }
    }

    float const distanceSquared = dot(r, r);
    float lobe;
    if (distanceSquared > FAR_HALF_EXTENTS_SQUARED * dot(node.emitterHalfSize, node.emitterHalfSize)) {
        lobe = farLobe(node, emission);
    } else {
        // When exactly one child faces away, the node's flux alone is the bound, without the
        // receiver, lobe and distance factors.
        if (!node.isLeaf() && facesAway(*node.left, p) != facesAway(*node.right, p)) {
            return node.flux;
        }
        float const distance = std::sqrt(distanceSquared);
        // A point exactly at the emitter centre has no direction, so the cosine is set to 0
        // instead of dividing by zero.
        float const towards = distance > 0.f ? std::max(0.f, -(dot(node.coneAxis, r) / distance)) : 0.f;
        lobe = nearLobe(node, towards, emission);
    }

    // On each axis the gap is the distance to the emitter box, and 0 within its extent. For r =
    // (4, 0, 0) and half extents of 1 the gap is 3, so the divisor below is (9 + 16) / 2 = 12.5.
    // Its lower limit keeps the bound finite when the point touches an emitter.
    Dir const gap(std::max(0.f, std::fabs(r.x) - node.emitterHalfSize.x),
                  std::max(0.f, std::fabs(r.y) - node.emitterHalfSize.y),
                  std::max(0.f, std::fabs(r.z) - node.emitterHalfSize.z));
    return receiver * node.flux * lobe / std::max(MIN_SQUARED_DISTANCE, (dot(gap, gap) + distanceSquared) * 0.5f);
}

// The heap error and the stored bound differ on purpose: a leaf keeps its bound for sampling but
// gets error 0, because refine would follow its children. The position stays -1 until
// prepareToSample fixes the order.
LightCut::HeapEntry LightCut::enter(int const k, LightTreeNode const* const node) noexcept {
    float const v = clusterBound(*node);
    clusters[k].node = node;
    clusters[k].bound = std::max(0.f, v);
    clusters[k].position = -1;
    float error = v;
    if (v < 0.f) {
        error = -1.f;
    } else if (node->isLeaf() && v > 0.f) {
        error = 0.f;
    }
    return {error, k};
}

void LightCut::refine() noexcept {
    // The left child takes over slot t and the right child takes the first free slot, so the old
    // node and bound must be read before enter overwrites them. The caller ensures that the top
    // entry is an inner node and that a slot is free.
    int const t = heap[0].cluster;
    LightTreeNode const* const node = clusters[t].node;
    total -= clusters[t].bound;
    int const m = heapCount;
    HeapEntry const right = enter(m, node->right);
    HeapEntry const left = enter(t, node->left);
    // Repeated subtraction and addition can round the total below zero, hence the limit.
    total = std::max(0., total + double(clusters[m].bound) + double(clusters[t].bound));
    // The child with the larger error replaces the top and sinks while heapCount still has its old
    // value; the other is then appended and rises.
    if (left.error > right.error) {
        heap[0] = left;
        siftDown(0);
        heap[heapCount] = right;
    } else {
        heap[0] = right;
        siftDown(0);
        heap[heapCount] = left;
    }
    ++heapCount;
    siftUp(heapCount - 1);
}

void LightCut::refineToSettings() noexcept {
    // Without a local share the bounds carry no weight in the selection, so refining would gain
    // nothing and the root stays the only cluster.
    if (heapCount == 0 || !(settings->fracLocal > 0.f)) {
        return;
    }
    int const limit = std::clamp(settings->cutSize, 1, MAX_REFINED);
    // Leaves and nodes that cannot light the point have errors of 0 and -1, which do not exceed a
    // non-negative threshold, so refine is not reached with a leaf on top.
    while (heap[0].error > float(total) * settings->cutError && heapCount < limit) {
        refine();
    }
}

void LightCut::siftDown(int s) noexcept {
    for (;;) {
        int const l = 2 * s + 1;
        int const r = 2 * s + 2;
        int taken = s;
        if (r < heapCount && heap[r].error > heap[taken].error) {
            taken = r;
        }
        if (l < heapCount && heap[l].error > heap[taken].error) {
            taken = l;
        }
        if (taken == s) {
            return;
        }
        std::swap(heap[s], heap[taken]);
        s = taken;
    }
}

void LightCut::siftUp(int s) noexcept {
    while (s > 0) {
        int const parent = (s - 1) / 2;
        if (!(heap[s].error > heap[parent].error)) {
            return;
        }
        std::swap(heap[s], heap[parent]);
        s = parent;
    }
}

void LightCut::insertIntoTable(CutCluster const& cluster) noexcept {
    // The second addition and remainder bring negative ids into range: id 500 gives slot 54 and id
    // -1 gives slot 222.
    int const home = int(std::int32_t(cluster.node->id) % TABLE_SIZE + TABLE_SIZE) % TABLE_SIZE;
    for (int probe = 0; probe < TABLE_SIZE; ++probe) {
        int const slot = (home + probe) % TABLE_SIZE;
        if (!occupied[std::size_t(slot)]) {
            // The slot points into this cut's own clusters array, so a copied cut would still
            // refer to the clusters of the one it was copied from.
            nodeTable[slot] = {cluster.node, &cluster};
            occupied.set(std::size_t(slot));
            return;
        }
        if (nodeTable[slot].node == cluster.node) {
            return;
        }
    }
}

// Call this once per start, since a second call would append the environment leaves again.
// Refinement must be over by then, because the table and the positions follow the final heap
// order.
void LightCut::prepareToSample() noexcept {
    for (int i = 0; i < envNodeCount && heapCount < CAPACITY; ++i) {
        HeapEntry const entry = enter(heapCount, envNodes[i]);
        total += clusters[heapCount].bound;
        heap[heapCount] = entry;
        ++heapCount;
        siftUp(heapCount - 1);
    }
    float const fracLocal = settings->fracLocal;
    // For bounds 3 and 1, estimates 0.2 and 0.4 and fracLocal 0.4, s is 0.1 and both clusters
    // weigh 0.5.
    float const s = total > 0. ? float(fracLocal / total) : fracLocal;
    double sum = 0.;
    for (int i = 0; i < heapCount; ++i) {
        CutCluster& cluster = clusters[heap[i].cluster];
        cluster.position = i;
        insertIntoTable(cluster);
        // A cluster that cannot light the point adds nothing, which leaves it an interval of zero
        // width and probability 0.
        if (heap[i].error >= 0.f) {
            sum += double(cluster.bound * s + cluster.node->estimate);
        }
        cdf[i] = float(sum);
    }
    float const last = lastCdf();
    invTotal = last > 0.f ? 1.f / last : 1.f;
}

// The probing has to match insertIntoTable. Single slots are not emptied, so a free slot proves
// that the node is absent and the search moves on to its parent.
LightCut::CutCluster const* LightCut::findCluster(LightTreeNode const* leaf) const noexcept {
    for (LightTreeNode const* node = leaf; node != nullptr; node = node->parent) {
        int const home = int(std::int32_t(node->id) % TABLE_SIZE + TABLE_SIZE) % TABLE_SIZE;
        for (int probe = 0; probe < TABLE_SIZE; ++probe) {
            int const slot = (home + probe) % TABLE_SIZE;
            if (!occupied[std::size_t(slot)]) {
                break;
            }
            if (nodeTable[slot].node == node) {
                return nodeTable[slot].cluster;
            }
        }
    }
    return nullptr;
}

// Valid after prepareToSample: cdf entries 0.3 and 0.8 with a last entry of 1 give position 1 the
// probability 0.5.
float LightCut::clusterProbability(int const position) const noexcept {
    float const low = position > 0 ? cdf[position - 1] : 0.f;
    return (cdf[position] - low) * invTotal;
}

int LightCut::positionOf(float const x) const noexcept {
    int found = int(std::upper_bound(cdf, cdf + heapCount, x) - cdf);
    if (found == heapCount) {
        // x rounded up to the total: the last interval that has a width.
        found = heapCount - 1;
        while (found > 0 && cdf[found] == cdf[found - 1]) {
            --found;
        }
    }
    return found;
}

} // namespace Tessra
