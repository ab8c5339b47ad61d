#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/structs/Dir.h"

#include <cstdint>

namespace Tessra {

class IShadeContext;

// Rounded edges: a shading-normal perturbation that makes sharp geometric edges and corners look
// rounded within a radius, found with probe rays through the ray-tracing core. A host's
// rounded-edges map configures the shader once and then evaluates it from every rendering thread
// at once; evaluations only read the shader.
class RoundEdgesShader {
public:
    enum class RoundMode : std::uint8_t {
        // The shaded object and the objects that the list lets through are rounded together.
        Listed = 0,
        // Only the shaded object counts.
        SameObject = 2,
    };

    RoundEdgesShader();
    RoundEdgesShader(RoundEdgesShader const& other);
    RoundEdgesShader& operator=(RoundEdgesShader const& other);
    ~RoundEdgesShader() = default;

    // Replaces the list with one built from the nodes.
    void setExcludeList(ExcludedNodes const& nodes);

    // The vector to add to the shading normal. Zero for a context that is not a rendering context
    // and for a radius that is not larger than twice the core's ray offset at the point.
    Dir evalPerturbation(IShadeContext const& context, float radius) const;

    // Number of probe rays; sampling stops halfway when the normal has barely moved.
    int samples = 10;
    RoundMode roundMode = RoundMode::Listed;

private:
    // Whether a hit on the scene node takes part in the rounding.
    bool counts(void const* node, void const* shadedNode) const;

    AutoPtr<ExcludedList> mExcludeList;
};

} // namespace Tessra
