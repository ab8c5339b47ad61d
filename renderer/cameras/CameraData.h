#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/math/AffineTm.h"
#include "base/math/Bitmap.h"
#include "base/math/MathConstants.h"
#include "base/math/Vector2.h"
#include "base/string/String.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>
#include <limits>

namespace Tessra {

// The camera model a description selects; the numbers are those of scene files and hosts.
enum class CameraType : std::uint8_t {
    Orthographic = 0,
    Perspective = 1,
    Spherical = 2,
    Cylindrical = 3,
    TextureBake = 4,
};

// The camera description of a scene, edited in place by the host. A new description looks from the
// origin along +Y with +Z up and +X to the right. Each camera model reads only its own fields and
// the common ones, in its constructor; the description may change or die afterwards.
class CameraData : public Object {
public:
    // One UV triangle of the texture-bake camera.
    struct BakeTriangle {
        // The first vertex, then the edges from it to the second and to the third vertex.
        Pos pos[3];
        // The texture coordinates of the three vertices.
        Vector2 uv[3];
        // The vertex normals, not necessarily of unit length.
        Dir normal[3];
    };

    // Sets the orthographic type and derives origin, target, up direction and view width from a
    // world-to-camera transform (looking along local -Z, local +Y up).
    void createOrtho(AnimatedType<AffineTm> const& worldToCamera, float viewWidth);

    // Sets the perspective type, copies the field of view and derives origin, target and the two
    // image axes from a world-to-camera transform.
    void createPerspective(AnimatedType<AffineTm> const& worldToCamera, AnimatedType<float> const& fov);

    // Sets the perspective type, copies origin, target and field of view and derives the image axes
    // from the up vector.
    void createPerspective(AnimatedType<Pos> const& origin, AnimatedType<Pos> const& target,
                           AnimatedType<Dir> const& up, AnimatedType<float> const& fov);

    // Whether the description can be rendered: fault() is empty.
    bool isValid() const;

    // What makes the description unrenderable, naming the first value at fault; empty when it can
    // be rendered.
    String fault() const;

    // Whether the perspective image axes are skewed against each other or the line of sight.
    bool isTiltShifted(float time) const;

    AnimatedType<Pos> origin{Pos(0.f, 0.f, 0.f)};
    AnimatedType<Pos> target{Pos(0.f, 1.f, 0.f)};
    AnimatedType<Dir> xVect{Dir(1.f, 0.f, 0.f)};
    AnimatedType<Dir> yVect{Dir(0.f, 0.f, 1.f)};
    AnimatedType<float> focalDist{100.f};
    AnimatedType<float> fov{Math::QUARTER_PI};
    float filmWidth = 36.f;
    float fstop = 16.f;
    bool bokehPolygonal = false;
    std::int32_t blades = 6;
    float rotation = 0.f;
    Bitmap<Rgb, true> bokehImage;
    bool dofEnabled = false;
    AnimatedType<float> width{100.f};
    AnimatedType<Dir> orthoRoll{Dir(0.f, 0.f, 1.f)};
    bool orthoInfinite = false;
    AnimatedType<Dir> sphericalRoll{Dir(0.f, 0.f, 1.f)};
    bool vrEnabled = false;
    float vrEyeSeparation = 6.3f;
    float vrPivotOffset = 0.f;
    float vrConvergenceDistance = std::numeric_limits<float>::infinity();
    AnimatedType<Dir> cylindricalRoll{Dir(0.f, 0.f, 1.f)};
    float height = 2.f;
    Array<BakeTriangle> bakeTriangles;
    float bakeEdgePadding = 0.f;
    Vector2 regionStart{0.f, 0.f};
    Vector2 regionEnd{1.f, 1.f};
    float originalAspectRatio = 1.f;
    CameraType type = CameraType::Perspective;
    float minT = 0.f;
    float maxT = std::numeric_limits<float>::infinity();
};

} // namespace Tessra
