#pragma once

namespace Tessra {

class EmbreeSceneAcc;
class GeometryGroup;
struct GeometryFrame;

// The per-frame update of the Embree accelerator: only geometry groups that changed are rebuilt.
class EmbreeSceneBuilder {
public:
    // `rebuildAll` treats every group as changed (the accelerator was not the one built last).
    static void build(GeometryFrame const& frame, EmbreeSceneAcc& acc, bool rebuildAll = false);

    // Whether the group's instances or primitives changed or displaced triangles wait.
    static bool isChanged(GeometryGroup const& group) noexcept;
};

} // namespace Tessra
