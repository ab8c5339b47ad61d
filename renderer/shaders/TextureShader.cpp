/*
 * Looks up a colour or a normal perturbation in an image at a shading point. The evaluations share
 * one path: give zero without a valid image, map the point, let placePoint reject or place it,
 * scale the footprint with placeFootprint for filtered lookups, then sample and convert the
 * texels. configure comes first, since it orders the crop corners and settles the gamma that the
 * lookups read from mConfig, and it must not run while they do. The rest writes the configuration
 * to XML and fetches images, through the cache for files and directly for streams.
 */
#include "renderer/shaders/TextureShader.h"

#include "base/io/Vfs.h"
#include "base/math/Float4Functions.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "renderer/shaders/imageTexture/ImageTextureCache.h"
#include "renderer/shaders/imageTexture/TextureSampling.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "renderer/structs/Matrix33.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace Tessra {

namespace {

constexpr float THIRD = 0.33333334f;
constexpr float MIN_FOOTPRINT = 1e-8f;

using WrapMode = UvMapper::WrapMode;

// A crop corner limited to [0, 1]; not a number counts as 0.
float cropFraction(float const value) {
    if (!(value > 0.f)) {
        return 0.f;
    }
    return value < 1.f ? value : 1.f;
}

// Orders a crop window's corners on one axis after limiting them to the image.
void sanitizeCropAxis(float& start, float& end) {
    // Limiting comes before ordering, so corners 0.8 and -0.2 become 0.8 and 0, then swap to the
    // window 0 to 0.8.
    start = cropFraction(start);
    end = cropFraction(end);
    if (start > end) {
        std::swap(start, end);
    }
}

// A finite coordinate folded into [0, 1] by the axis's wrap mode, for the placement test.
float foldIntoUnit(float const value, WrapMode const mode) {
    switch (mode) {
    case WrapMode::Mirror: {
        float const magnitude = std::fabs(value);
        float const whole = std::trunc(magnitude);
        float const fraction = magnitude - whole;
        // Odd cells run backwards: 1.25 gives 0.75 and 2.25 gives 0.25. The sign was dropped above
        // because mirroring is symmetric about 0, so -0.25 gives 0.25.
        return std::fmod(whole, 2.f) != 0.f ? 1.f - fraction : fraction;
    }
    case WrapMode::Repeat: {
        // trunc rounds towards 0, so a negative input leaves a negative fraction that needs
        // lifting by 1: -0.25 becomes 0.75.
        float const fraction = value - std::trunc(value);
        return fraction < 0.f ? fraction + 1.f : fraction;
    }
    case WrapMode::Clamp:
        return value < 0.f ? 0.f : (value > 1.f ? 1.f : value);
    }
    return 0.f;
}

// The smaller value; the second when either is not a number.
float smaller(float const a, float const b) {
    return a < b ? a : b;
}

// The larger value; the second when either is not a number.
float larger(float const a, float const b) {
    return a > b ? a : b;
}

bool outsideUnit(float const value) {
    return value < 0.f || value > 1.f;
}

// Places a folded coordinate into the rectangle [start, end]; false when it lies outside or the
// rectangle has no extent on this axis.
bool placeIntoRange(float& value, WrapMode const mode, float const start, float const end) {
    float const extent = end - start;
    if (!(extent > 0.f)) {
        return false;
    }
    float const folded = foldIntoUnit(value, mode);
    if (folded < start || folded > end) {
        return false;
    }
    // Stretches the rectangle to the full texture: in the range 0.25 to 0.75 a folded 0.375
    // becomes 0.25. On failure value is left untouched.
    value = (folded - start) / extent;
    return true;
}

float rowLength(Float4 const& row) {
    return std::sqrt(dot3(row, row)[0]);
}

// Alpha limited to at most 1; the colour lanes are kept.
Float4 limitAlpha(Float4 const& color) {
    return _mm_blend_ps(color, _mm_min_ps(color, _mm_set1_ps(1.f)), 0b1000);
}

char const* interpolationWord(TextureShader::InterpolationMode const mode) {
    switch (mode) {
    case TextureShader::InterpolationMode::Bilinear:
        return "Bilinear";
    case TextureShader::InterpolationMode::Bicubic:
        return "Bicubic";
    case TextureShader::InterpolationMode::Nearest:
        return "Nearest";
    }
    return "[ERROR]";
}

void writeCorners(XmlWriterNode& parent, char const* name, float const startX, float const startY, float const endX,
                  float const endY) {
    XmlWriterNode& node = parent.addChild(name, String());
    node.addChild("startX", startX);
    node.addChild("startY", startY);
    node.addChild("endX", endX);
    node.addChild("endY", endY);
}

} // namespace

void TextureShader::configure(Config const& config) {
    mConfig = config;
    sanitizeCropAxis(mConfig.cropStartX, mConfig.cropEndX);
    sanitizeCropAxis(mConfig.cropStartY, mConfig.cropEndY);
    if (mConfig.gamma == Config::GAMMA_AUTOMATIC && hasValidImage()) {
        mConfig.gamma = mConfig.image->descriptor().gamma;
    }
}

bool TextureShader::hasValidImage() const {
    return mConfig.image && mConfig.image->isValid();
}

bool TextureShader::placePoint(Pos const& uvw, float& u, float& v) const {
    u = uvw.x;
    v = uvw.y;
    if (!std::isfinite(u) || !std::isfinite(v)) {
        return false;
    }
    // Runs before placement, so a Clamp axis ends the texture beyond [0, 1] instead of repeating
    // the edge texel. Without placement, Repeat and Mirror coordinates pass on unfolded, 1.25 for
    // instance, and are wrapped during sampling.
    if ((mConfig.wrapModeU == WrapMode::Clamp && outsideUnit(u)) ||
        (mConfig.wrapModeV == WrapMode::Clamp && outsideUnit(v))) {
        return false;
    }
    if (mConfig.placement) {
        return placeIntoRange(u, mConfig.wrapModeU, mConfig.placementStartX, mConfig.placementEndX) &&
               placeIntoRange(v, mConfig.wrapModeV, mConfig.placementStartY, mConfig.placementEndY);
    }
    return true;
}

Dir TextureShader::placeFootprint(Dir footprint) const {
    if (mConfig.placement) {
        // A texture squeezed into half the range passes twice as fast, and a crop to half the
        // image halves the share a step covers: 0.01 becomes 0.02, then 0.01. The divisors are
        // positive because callers get here only after placePoint has refused rectangles without
        // extent.
        footprint.x /= mConfig.placementEndX - mConfig.placementStartX;
        footprint.y /= mConfig.placementEndY - mConfig.placementStartY;
    }
    if (mConfig.crop) {
        footprint.x *= mConfig.cropEndX - mConfig.cropStartX;
        footprint.y *= mConfig.cropEndY - mConfig.cropStartY;
    }
    return footprint;
}

Float4 TextureShader::sampleFiltered(float const u, float const v, float const footprint) const {
    int const lastLevel = mConfig.image->levelCount() - 1;
    // Footprints below the minimum, negative ones and those that are not numbers read the finest
    // level.
    float const size = larger(footprint, MIN_FOOTPRINT);
    // With 11 levels, a footprint of 1/1024 gives 0, the finest level, and 1 gives 10, the
    // coarsest; 0.003 gives about 1.62, so levels 1 and 2 mix at 0.38 to 0.62.
    float const lambda = std::log2(size) + float(lastLevel);
    if (lambda <= 0.f) {
        return TextureSampling::sampleMipMap(u, v, 0, mConfig);
    }
    if (lambda >= float(lastLevel)) {
        return TextureSampling::sampleMipMap(u, v, lastLevel, mConfig);
    }
    // The exits above leave lambda strictly between 0 and lastLevel, so the cast truncates a
    // positive number and level + 1 exists. An image with a single level has returned by now.
    int const level = int(lambda);
    float const weight = lambda - float(level);
    Float4 const fine = TextureSampling::sampleMipMap(u, v, level, mConfig);
    Float4 const coarse = TextureSampling::sampleMipMap(u, v, level + 1, mConfig);
    return Float4(1.f - weight) * fine + Float4(weight) * coarse;
}

Float4 TextureShader::sampleNearest(float const u, float const v) const {
    ImageTexture const& texture = *mConfig.image;
    TextureSampling::Window const window =
        TextureSampling::cropWindow(texture.level(0).resolution, mConfig.crop, mConfig.cropStartX, mConfig.cropStartY,
                                    mConfig.cropEndX, mConfig.cropEndY);
    // The index wraps within the window and only then moves by its origin, so a repeated texture
    // tiles the cropped part, not the whole image. The interpolation setting plays no part here.
    std::int64_t const column =
        TextureSampling::wrapIndex(TextureSampling::floorIndex(float(window.width) * u), window.width,
                                   mConfig.wrapModeU);
    std::int64_t const row =
        TextureSampling::wrapIndex(TextureSampling::floorIndex(float(window.height) * v), window.height,
                                   mConfig.wrapModeV);
    return TextureSampling::fetchTexel(texture, 0, window.x0 + column, window.y0 + row, mConfig.gamma);
}

Float4 TextureShader::eval(IShadeContext const& context, bool const filter, bool& outside) const {
    outside = false;
    if (!hasValidImage()) {
        return Float4();
    }
    float u;
    float v;
    if (!placePoint(mConfig.computeUvw(context), u, v)) {
        outside = true;
        return Float4();
    }
    if (!filter) {
        return limitAlpha(sampleNearest(u, v));
    }
    Dir const footprint = placeFootprint(mConfig.computeDUvw(context));
    // The shorter axis picks the level, so a footprint of 0.002 by 0.05 is read at 0.002:
    // stretched pixels stay sharp, at the cost of aliasing along the long axis.
    return limitAlpha(sampleFiltered(u, v, smaller(footprint.x, footprint.y)));
}

Float4 TextureShader::eval(Pos const& point, Dir const& footprint, bool& outside, bool const pointIsMapped) const {
    outside = false;
    if (!hasValidImage()) {
        return Float4();
    }
    Pos const mapped = pointIsMapped ? point : toPos(mConfig.tm.transformPoint(toFloat4(point)));
    float u;
    float v;
    if (!placePoint(mapped, u, v)) {
        outside = true;
        return Float4();
    }
    AffineTm const& tm = mConfig.tm;
    // A row's length bounds how far that mapped coordinate moves per unit step. The footprint goes
    // through tm even when pointIsMapped is set, so it is taken in unmapped units either way.
    Dir const scaled = Dir(rowLength(tm[0]) * footprint.x, rowLength(tm[1]) * footprint.y,
                           rowLength(tm[2]) * footprint.z) *
                       (mConfig.blur * 0.5f);
    Dir const placed = placeFootprint(scaled);
    return limitAlpha(sampleFiltered(u, v, smaller(placed.x, placed.y)));
}

Dir TextureShader::evalNormalMap(IShadeContext const& context, bool& outside) const {
    outside = false;
    if (!hasValidImage()) {
        return Dir();
    }
    float u;
    float v;
    if (!placePoint(mConfig.computeUvw(context), u, v)) {
        outside = true;
        return Dir();
    }
    Dir const footprint = placeFootprint(mConfig.computeDUvw(context));
    Float4 const color = limitAlpha(sampleFiltered(u, v, smaller(footprint.x, footprint.y)));
    // Back to the stored encoding, then from [0, 1] to [-1, 1].
    Float4 const encoded = powApprox(color, Float4(1.f / mConfig.gamma));
    Float4 const signedNormal = encoded * Float4(2.f) - Float4(1.f);
    // Blending texels shortens the vector, hence the rescale. A zero vector divides 0 by 0, and
    // the resulting NaN is caught by the final isFinite test.
    Float4 const normal = signedNormal / sqrt(dot3(signedNormal, signedNormal));

    Matrix33 const frame = context.bumpBase(mConfig.mapChannel);
    Float4 const tangent = toFloat4(frame.column(0));
    Float4 const bitangent = toFloat4(frame.column(1));
    Float4 const shadingNormal = toFloat4(frame.column(2));
    // Green points along -B.
    Float4 const mapped = broadcast(normal, 0) * tangent - broadcast(normal, 1) * bitangent +
                          broadcast(normal, 2) * shadingNormal;
    // This reciprocal square root is approximate, with a relative error up to about 0.0004, so a
    // flat texel gives an offset near 0 but not always exactly 0.
    Float4 const unit = mapped * Float4(_mm_rsqrt_ps(dot3(mapped, mapped)));
    Dir const result = toDir((unit - shadingNormal) * Float4(mConfig.bumpStrength));
    // A texel without direction (such as mid grey) gives no perturbation.
    return isFinite(result) ? result : Dir();
}

Dir TextureShader::evalBumpMap(IShadeContext const& context, bool& outside) const {
    outside = false;
    if (!hasValidImage()) {
        return Dir();
    }
    float u;
    float v;
    if (!placePoint(mConfig.computeUvw(context), u, v)) {
        outside = true;
        return Dir();
    }
    Dir const footprint = placeFootprint(mConfig.computeDUvw(context));
    Matrix33 const frame = context.bumpBase(mConfig.mapChannel);

    AffineTm const& tm = mConfig.tm;
    // The columns of tm are the directions in which the mapped point moves as the unmapped U or V
    // grows. Stepping along them keeps the two slopes matched to the tangents even when tm rotates
    // the texture.
    Dir const axisU = normalize(Dir(tm[0][0], tm[1][0], tm[2][0]));
    Dir const axisV = normalize(Dir(tm[0][1], tm[1][1], tm[2][1]));
    // The minimum keeps the step lengths above 0, since the slopes divide by them; it also
    // replaces a NaN footprint.
    Dir const stepU = larger(0.5f * footprint.x, MIN_FOOTPRINT) * axisU;
    Dir const stepV = larger(0.5f * footprint.y, MIN_FOOTPRINT) * axisV;
    float const lengthU = length(stepU);
    float const lengthV = length(stepV);
    float const size = 2.f * smaller(lengthU, lengthV);

    auto const height = [&](float const x, float const y) {
        Float4 const color = sampleFiltered(x, y, size);
        return color[0] * THIRD + color[1] * THIRD + color[2] * THIRD;
    };
    float const strength = mConfig.bumpStrength;
    float const h0 = strength * height(u, v);
    // The difference is centre minus neighbour, so the normal leans away from rising ground:
    // heights 0.5 and 0.6 over a step of 0.01 give -10 at strength 1. Neighbours skip placePoint,
    // so past an edge they are left to the sampler's wrapping.
    float const gradientU = (h0 - strength * height(u + stepU.x, v + stepU.y)) / lengthU;
    float const gradientV = (h0 - strength * height(u + stepV.x, v + stepV.y)) / lengthV;
    Dir const result = gradientU * frame.column(0) + gradientV * frame.column(1);
    return isFinite(result) ? result : Dir();
}

bool TextureShader::exportMap(IResourceManager& manager, XmlWriterNode& node, bool) const {
    if (!hasValidImage()) {
        return false;
    }
    node.addAttribute("class", "Texture");
    node.addChild("image", manager.requestFile(FilePath(mConfig.image->fileName())));
    // After configure with a valid image this holds the descriptor's gamma, so an automatic choice
    // is exported as a fixed number.
    if (mConfig.gamma != Config::GAMMA_AUTOMATIC) {
        node.addChild("gamma", mConfig.gamma);
    }
    if (mConfig.bumpStrength != 1.f) {
        node.addChild("bumpStrength", mConfig.bumpStrength);
    }
    if (mConfig.interpolation != InterpolationMode::Bilinear) {
        node.addChild("interpolation", String(interpolationWord(mConfig.interpolation)));
    }
    if (mConfig.crop) {
        writeCorners(node, "crop", mConfig.cropStartX, mConfig.cropStartY, mConfig.cropEndX, mConfig.cropEndY);
    }
    if (mConfig.placement) {
        writeCorners(node, "placement", mConfig.placementStartX, mConfig.placementStartY, mConfig.placementEndX,
                     mConfig.placementEndY);
    }
    node.addAttribute("originalMapClass", "TextureShader");
    return true;
}

SharedPtr<ImageTexture> TextureShader::getImageTexture(FilePath const& path,
                                                       Optional<Io::Abstract::VirtualFileSystem const&> const vfs) {
    if (vfs.hasValue()) {
        return ImageTextureCache::get(path, vfs.value());
    }
    // One instance serves all calls without a vfs; C++ initialises it once even if several threads
    // arrive together.
    static Io::SystemVfs const systemVfs;
    return ImageTextureCache::get(path, systemVfs);
}

SharedPtr<ImageTexture> TextureShader::getImageTexture(Io::SeekableBinaryInputStream& stream, ImageFormat const format) {
    return makeSharedPtr<ImageTexture>(stream, format);
}

bool TextureShader::isFileModificationCheckEnabled() {
    return ImageTextureCache::isFileModificationCheckEnabled();
}

void TextureShader::setFileModificationCheckEnabled(bool const enabled) {
    ImageTextureCache::setFileModificationCheckEnabled(enabled);
}

} // namespace Tessra
