#pragma once

#include "base/math/Pixel.h"
#include "renderer/denoising/NlmBitmap.h"

namespace Tessra {

struct ProgressSegment;

// Moves the denoiser's images between its full- and half-resolution levels. Half-resolution pixel
// (x, y) stands at full-resolution pixel (2x, 2y), with no half-pixel offset. Every operation returns
// a new bitmap (counted in the denoiser's working memory) and leaves its input alone; the rows run
// on the segment's scheduler (the segment must not be null; its progress and run
// state are not touched), and each output pixel is computed by one thread in a fixed order.
namespace Scaling {

// The image halved in both directions, (width div 2) x (height div 2): pixel (x, y) is the 3 x 3
// Gaussian of sigma 1 around input pixel (2x, 2y), mirrored at the borders, with its weights raised
// to POWER. Power 1 halves values (weights 0.2041799 at the centre, 0.1238414 at the edges,
// 0.07511361 at the corners); power 2 halves the variances of independent values into the
// variance of the power-1 result (the weights then sum to 0.1256044). An image one pixel wide or
// high halves to an empty one. T is Rgb or Float4; FACTOR is 2.
template <typename T, int FACTOR, int POWER>
NlmBitmap<T> gaussian(NlmBitmap<T> const& image, ProgressSegment* segment);

// The image enlarged to `size` by bilinear interpolation with the factor f = size.x div the
// source's width (at least 1) in both directions: output pixel X samples the source at X / f, so
// that output (f x, f y) is source (x, y) bit for bit; past the last source pixel the interpolation
// runs on toward its mirrored neighbour. A source one pixel wide (or high) is its own neighbour; a
// target smaller than f times the source is cut off; an empty source gives zeros. T is Rgb.
template <typename T>
NlmBitmap<T> bilinear(NlmBitmap<T> const& image, Pixel size, ProgressSegment* segment);

} // namespace Scaling

} // namespace Tessra
