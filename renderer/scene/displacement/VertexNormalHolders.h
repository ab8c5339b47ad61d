#pragma once

#include "base/common/Stack.h"
#include "renderer/scene/displacement/Context.h"
#include "renderer/structs/Dir.h"

#include <cstdint>

namespace Tessra::Displacement {

// The shading normals of one vertex of the displaced mesh while the copy-back collects them: the
// faces around the vertex add their unit normals, grouped by smoothing masks, into entries of the
// group's normal array (one entry per time sample, consecutive). postProcess then normalises them
// and bends them by the base mesh's own smoothing.
class VertexNormalHolder {
public:
    virtual ~VertexNormalHolder() = default;

    // Adds a face's normal (`count` samples) and returns the index of the first normal entry that
    // the face's corner at this vertex uses.
    virtual std::int32_t addNormal(std::uint32_t mask, const Dir* normals, int count, GeometryGroup& group) = 0;

    virtual void postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) = 0;
};

// A vertex of the base mesh: one normal per group of faces whose masks share a bit; only
// normalised, not bent.
class OriginalVertexNormalHolder final : public VertexNormalHolder {
public:
    struct Normal {
        std::int32_t index;
        std::uint32_t mask;
    };

    std::int32_t addNormal(std::uint32_t mask, const Dir* normals, int count, GeometryGroup& group) override;
    void postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) override;

private:
    Stack<Normal, HybridAllocator<Normal, 1>> mNormals;
};

// A vertex on an edge of the base mesh: one normal for the faces that share a bit with the first
// mask, a second one for the others (the other side of a hard edge).
class EdgeVertexNormalHolder final : public VertexNormalHolder {
public:
    std::int32_t addNormal(std::uint32_t mask, const Dir* normals, int count, GeometryGroup& group) override;
    void postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) override;

private:
    std::uint32_t mFirstMask = 0;
    std::int32_t mFirstIndex = -1;
    std::int32_t mSecondIndex = -1;
};

// A vertex inside a base triangle: one normal, whatever the masks.
class InnerVertexNormalHolder final : public VertexNormalHolder {
public:
    std::int32_t addNormal(std::uint32_t mask, const Dir* normals, int count, GeometryGroup& group) override;
    void postProcess(Context<unsigned int>& context, Vertex<unsigned int>& vertex) override;

private:
    std::int32_t mIndex = -1;
};

} // namespace Tessra::Displacement
