#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"

#include "renderer/gi/irradianceCache/IcInterpolation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// The depth-limit formula: DEPTH_SLOPE x log2(n / leaf size) + DEPTH_BASE.
constexpr float DEPTH_SLOPE = 1.8f;
constexpr float DEPTH_BASE = 3.f;
// Entries whose clipped bounds reach this close to a face of the node's box start, or end, there.
constexpr float FACE_TOLERANCE = 0.000001f;
// A heuristic split plane lies between these fractions of the node's extent.
constexpr float MIN_SPLIT_FRACTION = 0.1f;
constexpr float MAX_SPLIT_FRACTION = 0.9f;

Pos withCoordinate(Pos point, int const axis, float const value) noexcept {
    (axis == 0 ? point.x : (axis == 1 ? point.y : point.z)) = value;
    return point;
}

// Spheres that miss the box are dropped, those that nearly cover it stay at the node, the
// others become entries with their bounds clipped to the box.
void sortIntoEntries(IcMultirefKdTreeNode& node, Stack<IcBallRecord> const& balls, BoundingBox<Pos> const& box,
                     Stack<IcMultirefKdTree::BuildEntry>& entries) {
    entries.clear();
    std::int32_t kept = 0;
    for (std::int32_t i = 0, n = node.refs.size(); i < n; ++i) {
        std::int32_t const index = node.refs[i];
        IcBallRecord const& ball = balls[index];
        BoundingBox<Pos> const clipped = IcMultirefKdTree::makeBbox(box, ball);
        if (clipped.isEmpty()) {
            continue;
        }
        if (icNearlyCovers(ball, box)) {
            node.refs[kept++] = index;
            continue;
        }
        entries.push(IcMultirefKdTree::BuildEntry{index, clipped});
    }
    node.refs.setSize(kept);
}

// How many entries reach below (left) and above (right) the plane.
struct SideCounts {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

inline bool reachesBelow(IcMultirefKdTree::BuildEntry const& entry, std::int32_t const axis, float const position) {
    return position > icCoordinate(entry.box.minimum, axis);
}

inline bool reachesAbove(IcMultirefKdTree::BuildEntry const& entry, std::int32_t const axis, float const position) {
    return icCoordinate(entry.box.maximum, axis) > position;
}

SideCounts countSides(Stack<IcMultirefKdTree::BuildEntry> const& entries, std::int32_t const axis,
                      float const position) {
    SideCounts counts;
    for (IcMultirefKdTree::BuildEntry const& entry : entries) {
        counts.left += reachesBelow(entry, axis, position) ? 1 : 0;
        counts.right += reachesAbove(entry, axis, position) ? 1 : 0;
    }
    return counts;
}

// Two empty children at the end of the nodes, with room for the entries each will take.
void appendChildren(Stack<IcMultirefKdTreeNode>& nodes, SideCounts const& counts) {
    std::int32_t const first = nodes.size();
    nodes.setSize(first + 2);
    for (std::int32_t k = 0; k < 2; ++k) {
        IcMultirefKdTreeNode& child = nodes[first + k];
        child.splitPos = 0.f;
        child.refs.clear();
        child.refs.reserve(k == 0 ? counts.left : counts.right);
        child.firstChild = -1;
        child.axis = 0;
    }
}

// Each entry to the children on its side of the plane; an entry of zero width on it goes to neither.
void handToChildren(Stack<IcMultirefKdTree::BuildEntry> const& entries, std::int32_t const axis, float const position,
                    Stack<std::int32_t>& lower, Stack<std::int32_t>& upper) {
    for (IcMultirefKdTree::BuildEntry const& entry : entries) {
        if (reachesBelow(entry, axis, position)) {
            lower.push(entry.index);
        }
        if (reachesAbove(entry, axis, position)) {
            upper.push(entry.index);
        }
    }
}

} // namespace

void IcMultirefKdTree::init(IcConfig const&) {
    mLeafSize = LEAF_SIZE;
    mMinSplitCount = MIN_SPLIT_COUNT;
    mUseHeuristics = true;
}

std::int32_t IcMultirefKdTree::depthLimitFor(std::int32_t const sphereCount) noexcept {
    // No sphere makes the logarithm -infinity: the root stays a leaf without converting it.
    if (sphereCount <= 0) {
        return 0;
    }
    float const limit = DEPTH_SLOPE * std::log2(float(sphereCount) / float(LEAF_SIZE)) + DEPTH_BASE;
    return limit > 0.f ? std::int32_t(limit) : 0;
}

BoundingBox<Pos> IcMultirefKdTree::makeBbox(BoundingBox<Pos> const& box, IcBallRecord const& ball) noexcept {
    float const r = ball.radius;
    float const c[3] = {ball.centre.x, ball.centre.y, ball.centre.z};
    float const low[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    float const high[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    float lo[3] = {c[0] - r, c[1] - r, c[2] - r};
    float hi[3] = {c[0] + r, c[1] + r, c[2] + r};
    for (int a = 0; a < 3; ++a) {
        // The half-width of the disc in which the sphere meets the plane of the nearest face on
        // this axis; the whole radius when the centre lies between the faces.
        float s = r;
        if (c[a] <= low[a] || c[a] >= high[a]) {
            float const gap = c[a] <= low[a] ? low[a] - c[a] : c[a] - high[a];
            if (gap > r) {
                return BoundingBox<Pos>::empty();
            }
            s = Detail::icSqrt(r * r - gap * gap);
        }
        for (int k = 1; k <= 2; ++k) {
            int const b = (a + k) % 3;
            lo[b] = std::max(lo[b], c[b] - s);
            hi[b] = std::min(hi[b], c[b] + s);
        }
    }
    return BoundingBox<Pos>{Pos(std::max(lo[0], low[0]), std::max(lo[1], low[1]), std::max(lo[2], low[2])),
                            Pos(std::min(hi[0], high[0]), std::min(hi[1], high[1]), std::min(hi[2], high[2]))};
}

void IcMultirefKdTree::build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& sceneBox,
                             float const scale) {
    dealloc();
    setRootBox(sceneBox);

    std::int32_t const n = records.size();
    mNodes.setSize(1);
    IcMultirefKdTreeNode& root = mNodes[0];
    root = IcMultirefKdTreeNode();
    root.axis = 0;
    root.refs.reserve(n);
    mSpheres.reserve(n);
    for (std::int32_t i = 0; i < n; ++i) {
        mSpheres.push(IcBallRecord{records[i].position, records[i].radius * scale});
        root.refs.push(i);
    }
    mDepthLimit = depthLimitFor(n);
    mBuildEntries.reserve(n);
    mBuildEvents.reserve(2 * n);
    iterate(0, mBox, 0, MAX_REFERENCES_PER_SPHERE * std::int64_t(n));
}

void IcMultirefKdTree::makeLeafWithEntries(std::int32_t const node) {
    IcMultirefKdTreeNode& leaf = mNodes[node];
    for (BuildEntry const& entry : mBuildEntries) {
        leaf.refs.push(entry.index);
    }
    leaf.axis = IcMultirefKdTreeNode::LEAF;
    leaf.firstChild = -1;
}

void IcMultirefKdTree::iterate(std::int32_t const node, BoundingBox<Pos> const& box, std::int32_t const depth,
                               std::int64_t const budget) {
    // Step 1: too deep or too few spheres: a leaf with the indices unfiltered.
    if (depth >= mDepthLimit || mNodes[node].refs.size() < mMinSplitCount) {
        mNodes[node].axis = IcMultirefKdTreeNode::LEAF;
        mNodes[node].firstChild = -1;
        return;
    }

    // Step 2: the spheres this node keeps, and the entries to place below it.
    sortIntoEntries(mNodes[node], mSpheres, box, mBuildEntries);
    std::int32_t const n = mBuildEntries.size();
    // Fewer than two entries leave nothing to separate.
    if (n < 2) {
        makeLeafWithEntries(node);
        return;
    }

    // Step 3: the plane: the sweep's best, or the centre of the longest side.
    std::int32_t axis = 0;
    float position = 0.f;
    bool split = false;
    if (mUseHeuristics) {
        split = heuristicsSplit(box, axis, position);
    } else {
        axis = icLongestAxis(box);
        position = (icCoordinate(box.minimum, axis) + icCoordinate(box.maximum, axis)) * 0.5f;
        split = n >= mMinSplitCount;
    }
    SideCounts const counts = countSides(mBuildEntries, axis, position);
    // A plane that every entry straddles separates nothing: both children would repeat this node
    // down to the depth limit. A split whose children's indices exceed what the budget leaves
    // after the node's own is not made either.
    std::int64_t const available = budget - mNodes[node].refs.size();
    std::int64_t const handed = std::int64_t(counts.left) + counts.right;
    if (!split || (counts.left == n && counts.right == n) || handed > available) {
        makeLeafWithEntries(node);
        return;
    }

    // Step 4: two children take the entries on their side of the plane, then are split in turn.
    // They share the budget in proportion to their entries, so that each can hold at least its own.
    std::int64_t const lowerBudget = handed > 0 ? available * counts.left / handed : 0;
    std::int32_t const first = mNodes.size();
    appendChildren(mNodes, counts);
    IcMultirefKdTreeNode& v = mNodes[node];
    v.firstChild = first;
    v.splitPos = position;
    v.axis = std::uint8_t(axis);
    handToChildren(mBuildEntries, axis, position, mNodes[first].refs, mNodes[first + 1].refs);
    BoundingBox<Pos> const lowerBox{box.minimum, withCoordinate(box.maximum, axis, position)};
    BoundingBox<Pos> const upperBox{withCoordinate(box.minimum, axis, position), box.maximum};
    iterate(first, lowerBox, depth + 1, lowerBudget);
    iterate(first + 1, upperBox, depth + 1, available - lowerBudget);
}

bool IcMultirefKdTree::heuristicsSplit(BoundingBox<Pos> const& box, std::int32_t& axis, float& position) {
    std::int32_t const n = mBuildEntries.size();
    float best = std::numeric_limits<float>::infinity();
    axis = 0;
    position = (box.minimum.x + box.maximum.x) * 0.5f;
    for (int a = 0; a < 3; ++a) {
        float const low = icCoordinate(box.minimum, a);
        float const high = icCoordinate(box.maximum, a);
        if (!(high > low)) {
            continue;
        }
        float const inv = 1.f / (high - low);
        // Entries that start at the lower face are on the left from the start; entries that end
        // at the upper face never leave the right.
        std::int32_t left = 0;
        mBuildEvents.clear();
        for (BuildEntry const& entry : mBuildEntries) {
            float const start = icCoordinate(entry.box.minimum, a);
            float const end = icCoordinate(entry.box.maximum, a);
            if (start <= low + FACE_TOLERANCE) {
                ++left;
            } else {
                mBuildEvents.push(BuildEvent{start, BuildEvent::START});
            }
            if (end < high - FACE_TOLERANCE) {
                mBuildEvents.push(BuildEvent{end, BuildEvent::END});
            }
        }
        std::sort(mBuildEvents.begin(), mBuildEvents.end(),
                  [](BuildEvent const& x, BuildEvent const& y) { return x.position < y.position; });
        std::int32_t right = n;
        for (BuildEvent const& event : mBuildEvents) {
            if (event.kind == BuildEvent::START) {
                ++left;
            } else {
                --right;
            }
            // The expected number of entries a query meets below a plane at the fraction t.
            float const t = (event.position - low) * inv;
            float const cost = float(right) * (1.f - t) + float(left) * t;
            if (t >= MIN_SPLIT_FRACTION && t <= MAX_SPLIT_FRACTION && cost < best) {
                best = cost;
                axis = a;
                position = event.position;
            }
        }
    }
    return float(n) > best + 1.f || n >= mLeafSize;
}

void IcMultirefKdTree::addRecordRecursively(std::int32_t const node, std::int32_t const index,
                                            BoundingBox<Pos> const& box, std::int32_t const depth) {
    IcBallRecord const ball = mSpheres[index];
    BoundingBox<Pos> const clipped = makeBbox(box, ball);
    if (clipped.isEmpty()) {
        return;
    }
    IcMultirefKdTreeNode& v = mNodes[node];
    if (icNearlyCovers(ball, box) || v.axis == IcMultirefKdTreeNode::LEAF) {
        v.refs.push(index);
        return;
    }
    std::int32_t const axis = v.axis;
    float const position = v.splitPos;
    std::int32_t const first = v.firstChild;
    if (position > icCoordinate(clipped.minimum, axis)) {
        addRecordRecursively(first, index, BoundingBox<Pos>{box.minimum, withCoordinate(box.maximum, axis, position)},
                             depth + 1);
    }
    if (icCoordinate(clipped.maximum, axis) > position) {
        addRecordRecursively(first + 1, index,
                             BoundingBox<Pos>{withCoordinate(box.minimum, axis, position), box.maximum}, depth + 1);
    }
}

void IcMultirefKdTree::dealloc() noexcept {
    mNodes.dealloc();
    mSpheres.dealloc();
}

std::int64_t IcMultirefKdTree::referenceCount() const noexcept {
    std::int64_t count = 0;
    for (std::int32_t i = 0; i < mNodes.size(); ++i) {
        count += mNodes[i].refs.size();
    }
    return count;
}

} // namespace Tessra
