#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/structs/Dir.h"

#include <cstdint>

namespace Tessra {

class IShadeContext;
class XmlWriterNode;

// Ambient occlusion at a shading point: the share of the hemisphere above the point that is blocked
// within a distance, measured with probe rays through the ray-tracing core. A host's occlusion map
// configures the shader once and then evaluates it from every rendering thread at once;
// evaluations only read the shader.
class AoShader {
public:
    enum class ExcludeMode : std::int32_t {
        // Hits on the nodes that the exclude list rejects are ignored.
        List = 0,
        // Hits on the shaded object itself are ignored.
        Same = 1,
        // Hits on every other object are ignored.
        Other = 2,
    };

    AoShader();
    AoShader(AoShader const& other);
    AoShader& operator=(AoShader const& other);
    ~AoShader() = default;

    // Replaces the list with one built from the nodes.
    void setExcludeList(ExcludedNodes const& nodes);

    ExcludedList const& getExcludeList() const { return *mExcludeList; }

    // The occlusion in [0, 1]: 0 for an open hemisphere, 1 for a fully blocked one. 0.5 for a
    // context that is not a rendering context and for deep, faint base rays; 0 for a distance of
    // at most 0.
    float eval(IShadeContext const& context, float maxDistance) const;

    // Writes the class and every parameter that differs from a new shader into the map element.
    void exportMap(XmlWriterNode& node) const;

    // Base number of rays, scaled by the path weight (at most 5 times, at least 4 rays).
    int samples = 16;
    // Exponent of the cosine-power ray distribution; 0 is a uniform hemisphere.
    float phongExponent = 0.f;
    // Exponent applied to the final occlusion.
    float mixExponent = 1.f;
    // Measure on the other side of the surface.
    bool invert = false;
    ExcludeMode excludeMode = ExcludeMode::List;
    // Added to every ray direction before it is normalised.
    Dir offset{0.f, 0.f, 0.f};

private:
    // Whether a hit on the scene node leaves the ray's transmission unchanged.
    bool isIgnored(void const* node, void const* shadedNode) const;

    AutoPtr<ExcludedList> mExcludeList;
    // The sine and cosine of the lowest elevation at which a ray leaves the surface (0.45 degrees).
    float mMinElevationSine = 0.0078538600f;
    float mMinElevationCosine = 0.99996918f;
};

} // namespace Tessra
