#pragma once

namespace Tessra {

class IShadeContext;

// Classifies a hit on a triangle as near one of its vertices, near one of its edges, or neither,
// for a host's wire map that shows a colour for each. The host fills the fields directly; the
// evaluation only reads them.
class WireShader {
public:
    enum Result : int {
        BASE = 0,
        EDGE = 1,
        VERTEX = 2,
    };

    // BASE for anything but a triangle hit in the per-hit shading context. Vertices are tested
    // before edges; an edge counts along its whole infinite line.
    int eval(IShadeContext const& context) const;

    // The widths are world lengths; otherwise they are pixels at the hit.
    bool worldSpace = false;
    bool showVertices = false;
    bool showEdges = false;
    // Edges that the triangle marks as hidden count as well.
    bool allEdges = false;
    float edgeWidth = 0.f;
    float vertexWidth = 0.f;
};

} // namespace Tessra
