#pragma once

#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/image/ImageFormat.h"
#include "base/io/FilePath.h"
#include "base/math/Float4.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

class IResourceManager;
class IShadeContext;
class ImageTexture;
class XmlWriterNode;

namespace Io {
class SeekableBinaryInputStream;
namespace Abstract {
class VirtualFileSystem;
} // namespace Abstract
} // namespace Io

// A bitmap texture at a shading point: mapping, per-axis wrap, placement rectangle and crop window,
// mip-mapped filtering and gamma, plus a normal perturbation read either as a tangent-space normal
// map or as a height field. A host's bitmap map fills a Config, configures the shader once and then
// evaluates it from every rendering thread at once; evaluations only read.
//
// A point outside the texture (a Clamp axis out of [0, 1], outside the placement rectangle, or not
// finite) sets `outside` and gives zero. A shader without a valid image gives zero with `outside`
// false.
class TextureShader {
public:
    enum class InterpolationMode : std::int32_t {
        Bilinear = 0,
        Bicubic = 1,
        Nearest = 2,
    };

    // The whole state of a shader. It begins with the mapper, whose wrap modes the sampling reads.
    // Crop and placement corners are fractions; a crop window is taken in [0, 1] with its corners
    // ordered and at least one texel wide, a placement rectangle without area holds no point.
    struct Config : UvMapper {
        // Take the gamma of the image's descriptor when the shader is configured.
        static constexpr float GAMMA_AUTOMATIC = -1.f;

        // The part of the image used as the whole texture, as fractions of its width and height.
        bool crop = false;
        float cropStartX = 0.f;
        float cropStartY = 0.f;
        float cropEndX = 1.f;
        float cropEndY = 1.f;
        // The rectangle of mapped UV space into which the texture is placed; outside it the texture
        // is absent.
        bool placement = false;
        float placementStartX = 0.f;
        float placementStartY = 0.f;
        float placementEndX = 1.f;
        float placementEndY = 1.f;
        InterpolationMode interpolation = InterpolationMode::Bilinear;
        // Scale of the normal perturbation of both bump evaluations.
        float bumpStrength = 1.f;
        SharedPtr<ImageTexture> image;
        // The gamma with which texel values are linearised.
        float gamma = GAMMA_AUTOMATIC;
    };

    // Copies the configuration (sharing the image) and resolves an automatic gamma from a valid
    // image; with an invalid image the gamma stays automatic.
    void configure(Config const& config);

    Config const& getConfig() const { return mConfig; }

    // Linear RGBA at the shading point, alpha at most 1. With `filter` the mip-mapped lookup over
    // the pixel footprint, else the nearest texel of the full-resolution image.
    Float4 eval(IShadeContext const& context, bool filter, bool& outside) const;

    // Linear RGBA at an explicit point with an explicit footprint, always filtered. The point is
    // taken as mapped already when `pointIsMapped`, else the mapper's transform is applied to it.
    Float4 eval(Pos const& point, Dir const& footprint, bool& outside, bool pointIsMapped) const;

    // The offset from the shading normal to the normal of a tangent-space normal map, times the
    // bump strength.
    Dir evalNormalMap(IShadeContext const& context, bool& outside) const;

    // The normal offset from the texture read as a height field (the mean of the linear channels):
    // the slope per unit of mapped UV distance along the surface tangents, times the bump strength.
    Dir evalBumpMap(IShadeContext const& context, bool& outside) const;

    // Writes the shader as a "Texture" map into `node`; false, writing nothing, without a valid
    // image. The mapper is not written. The flag has no effect.
    bool exportMap(IResourceManager& manager, XmlWriterNode& node, bool flag) const;

    // The process-wide cached texture of a file, read through `vfs` or, without one, through the
    // plain file system. The texture may be invalid; its load error tells why.
    static SharedPtr<ImageTexture> getImageTexture(FilePath const& path,
                                                   Optional<Io::Abstract::VirtualFileSystem const&> vfs);

    // A new, uncached texture loaded from the stream; failures pass to the caller as the texture's
    // loading reports them.
    static SharedPtr<ImageTexture> getImageTexture(Io::SeekableBinaryInputStream& stream, ImageFormat format);

    // The texture cache's switch of the file modification check.
    static bool isFileModificationCheckEnabled();
    static void setFileModificationCheckEnabled(bool enabled);

private:
    bool hasValidImage() const;
    // The mapped point placed into the texture: false when it lies outside. Writes the texture
    // position (u, v).
    bool placePoint(Pos const& uvw, float& u, float& v) const;
    // The mapper's footprint scaled by the placement rectangle and the crop window.
    Dir placeFootprint(Dir footprint) const;
    // The mip-mapped lookup at (u, v) for a footprint of the given size in texture units.
    Float4 sampleFiltered(float u, float v, float footprint) const;
    // One texel of the full-resolution image.
    Float4 sampleNearest(float u, float v) const;

    Config mConfig;
};

} // namespace Tessra
