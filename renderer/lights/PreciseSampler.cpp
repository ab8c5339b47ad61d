/*
 * Turns an environment bitmap into a two-stage sampling table and draws directions from it. The
 * construct method fills one sampler per column, then a marginal one over the column integrals,
 * and stores their mean luminance. The draw method lets u.x choose the column and u.y the row;
 * until construct has run, the mean is 0 and it returns black.
 */
#include "renderer/lights/PreciseSampler.h"

#include <cstdint>

namespace Tessra {

float PreciseSampler::construct(Abstract::Settings const&, Bitmap<WideRGB, true> const& bitmap) {
    int const width = std::max(bitmap.width(), 0);
    int const height = bitmap.pixelCount() > 0 ? bitmap.height() : 0;
    Spectrum1Traits<WideRGB> const exact{0.f};
    mColumns.resize(width, false);
    Array<WideRGB> integrals;
    integrals.resize(width, false);
    for (int x = 0; x < width; ++x) {
        // Pixels lie column after column, and the 64-bit product keeps the offset from overflowing
        // int.
        WideRGB const* const column = bitmap.data() + std::int64_t(x) * height;
        integrals[x] = mColumns[x].construct(Iterator<WideRGB const>(column), Iterator<WideRGB const>(column + height),
                                             exact);
    }
    WideRGB const mean = mMarginal.construct(integrals.begin(), integrals.end(), exact);
    float const luminance = EnviroMath::luminance(mean);
    // A NaN luminance also fails this test and becomes 0, which sends draw to its black branch.
    mMeanLuminance = luminance > 0.f ? luminance : 0.f;
    return mMeanLuminance;
}

EnviroMath::Draw PreciseSampler::draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
    if (!(mMeanLuminance > 0.f)) {
        return {EnviroMath::squareToDirection(u.y, u.x), WideRGB(), 0.f};
    }
    Sampler1d::Draw const across = mMarginal.draw(u.x);
    // The column under the point, kept inside the drawn segment's columns (all of positive weight).
    Sampler1d const& column = mColumns[across.cell];
    Sampler1d::Draw const along = column.draw(u.y);
    WideRGB const& value = column.segment(along.segment).value;
    // A pixel of twice the mean luminance gets 2 / (4 pi), about 0.159.
    return {EnviroMath::squareToDirection(across.position, along.position), value,
            EnviroMath::luminance(value) / (EnviroMath::FOUR_PI * mMeanLuminance)};
}

} // namespace Tessra
