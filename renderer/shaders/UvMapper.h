#pragma once

#include "base/math/AffineTm.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class IShadeContext;
class ShadeContext;

// Where a texture is looked up: turns a shading point into UVW coordinates and into the UVW
// footprint of one pixel, and carries the wrap mode of each texture axis for the texture shader.
// Hosts fill the public fields once from a "uvMap" node; afterwards the mapper is only read, from
// any number of threads at once. `host` records what the node said before tm and enviroRotate were
// derived from it, so that a host can write the node again; the core never reads it.
class UvMapper {
public:
    enum class WrapMode : std::int32_t {
        Clamp = 0,
        Repeat = 1,
        Mirror = 2,
    };

    // The source of the coordinates.
    enum class MappingMode : std::int32_t {
        // A mapping channel of the mesh.
        Uvw = 0,
        // The world position.
        World = 1,
        // The object-space position.
        Local = 2,
        // A projection of the ray direction, as for an environment.
        ForceEnviro = 3,
    };

    // The projection used when the coordinates come from the ray.
    enum class EnviroMode : std::int32_t {
        Spherical = 0,
        Screen = 1,
    };

    // The UVW coordinates at the shading point. A mapping or environment mode without a meaning
    // raises STOP where it is reached.
    Pos computeUvw(IShadeContext const& context) const;

    // The UVW footprint of one pixel at the shading point, per axis, already multiplied by
    // blur * 0.5. Environment projections have a zero footprint.
    Dir computeDUvw(IShadeContext const& context) const;

    // The spherical projection of a direction rotated by `rotation` radians about +Z, without tm:
    // u runs once around the horizon from +X, v is 1 along +Z, 0.5 at the horizon and 0 along -Z.
    static Pos enviroSpherical(Dir const& direction, float rotation);

    // The transform of a host's tiling (`scale`), `offset` and rotation (`angle`, radians,
    // counter-clockwise in the U-V plane). Tiling and rotation act about the texture centre
    // (0.5, 0.5) unless `realWorldScale` is set; an axis wrapped by Mirror runs over two texture
    // periods, one of them mirrored.
    static AffineTm computeHostTransform(Dir const& scale, Dir const& offset, float angle, WrapMode wrapModeU,
                                         WrapMode wrapModeV, bool realWorldScale);

    // The values from which a host derived tm and enviroRotate, as its "uvMap" node gave them.
    struct HostParameters {
        Dir scale{1.f, 1.f, 1.f};
        Dir offset{0.f, 0.f, 0.f};
        // Degrees.
        float rotateZ = 0.f;
        // Degrees.
        float enviroRotate = 0.f;
        bool useRealWorldScale = false;
    };

    WrapMode wrapModeU = WrapMode::Repeat;
    WrapMode wrapModeV = WrapMode::Repeat;
    EnviroMode enviroMode = EnviroMode::Spherical;
    AffineTm tm = AffineTm::IDENTITY;
    // Rotation of the spherical projection about +Z, radians.
    float enviroRotate = 0.f;
    MappingMode mode = MappingMode::Uvw;
    // Factor on the footprint.
    float blur = 1.f;
    // The mapping channel read in mode Uvw, and the channel of the bump basis.
    std::int32_t mapChannel = 0;
    HostParameters host;
};

namespace Detail {

// The UVW coordinates of a mapper at a per-hit shading context.
Pos computeUvw(ShadeContext const& context, UvMapper const& mapper);

} // namespace Detail

} // namespace Tessra
