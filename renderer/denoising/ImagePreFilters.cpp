/*
 * Turns two uniform numbers in 0 to 1 into an offset centred on zero, spread like the chosen
 * filter shape. The factory picks the shape, the shared base constructor fixes the radius, and
 * sampling then only reads it. Separable shapes send x and y independently through a
 * one-dimensional inverse distribution; radial ones take the angle from u.x and the distance from
 * u.y.
 */
#include "renderer/denoising/ImagePreFilters.h"

#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/api/Settings.h"
#include "renderer/settingIds/SettingsEnums.h"

#include <cmath>

namespace Tessra {

namespace {

using Math::TWO_PI;

// Maps t = 0.125 to sqrt(0.25) - 1 = -0.5; the two halves meet at 0 for t = 0.5.
float tent(float const t) noexcept {
    return t < 0.5f ? std::sqrt(2.f * t) - 1.f : 1.f - std::sqrt(1.f - 2.f * (t - 0.5f));
}

// The windows' inverse distributions share one form: a logarithm of a rational function of the
// distance s of t from the middle, mirrored to the lower half. The constants of one window:
struct WindowForm {
    float scale;
    float offset;
    float factor;
    float numerator;
    float denominator;
};

constexpr WindowForm HANN = {0.5046f, 0.24039964f, 0.1962131f, 0.4713f, 0.3537f};
constexpr WindowForm BLACKMAN_HARRIS = {0.3565435f, 0.18350625f, 0.14285715f, 0.5133f, 0.2777f};

float window(WindowForm const& form, float const t) noexcept {
    bool const lower = t < 0.5f;
    float const s = lower ? 1.f - 2.f * t : 2.f * t - 1.f;
    float const a = s * form.scale + form.offset;
    // The logarithm needs a below denominator / numerator: for HANN a peaks at 0.745 against about
    // 0.7505. At s = 0 the quotient is about 1, so both halves meet near 0. Changed constants must
    // keep both properties.
    float const value = form.factor * std::log(-a / (a * form.numerator - form.denominator));
    return lower ? -value : value;
}

float hann(float const t) noexcept {
    return window(HANN, t);
}

float blackmanHarris(float const t) noexcept {
    return window(BLACKMAN_HARRIS, t);
}

// The direction at the angle u * 2 pi, times the radius fraction rho, times the radius.
Vector2 radial(float const u, float const rho, float const radius) noexcept {
    // All four lanes hold the same angle, so lane 0 is enough.
    auto const [sine, cosine] = sincos(Float4(u * TWO_PI));
    return {cosine[0] * rho * radius, sine[0] * rho * radius};
}

} // namespace

Abstract::ImagePreFilter::ImagePreFilter(Settings const* const settings)
    : radius(settings->value<SettingId::ImagePrefilterWidth>() * 0.5f) {}

Vector2 NoImagePreFilter::sample(Vector2 const& u) const {
    return u - 0.5f * Vector2::ONE;
}

Vector2 BoxImagePreFilter::sample(Vector2 const& u) const {
    return 2.f * radius * (u - 0.5f * Vector2::ONE);
}

Vector2 TentImagePreFilter::sample(Vector2 const& u) const {
    return {tent(u.x) * radius, tent(u.y) * radius};
}

Vector2 SymmetricTentImagePreFilter::sample(Vector2 const& u) const {
    float const v = u.y;
    // Rises from about 0.043 at v = 0 to about 0.957 at v = 1.
    float const rho = ((((5.07898f * v - 12.6974f) * v + 12.3007f) * v - 5.7536f) * v + 1.98482f) * v + 0.0432753f;
    return radial(u.x, rho, radius);
}

Vector2 ParabolicImagePreFilter::sample(Vector2 const& u) const {
    // The share of the kernel outside rho is (1 - rho^2)^2; setting it to u.y and solving gives
    // this line. So 0 lands on the rim, 1 on the centre and 0.25 at about 0.707.
    float const rho = std::sqrt(1.f - std::sqrt(u.y));
    return radial(u.x, rho, radius);
}

Vector2 HannImagePreFilter::sample(Vector2 const& u) const {
    return {hann(u.x) * radius, hann(u.y) * radius};
}

Vector2 BlackmanHarrisImagePreFilter::sample(Vector2 const& u) const {
    return {blackmanHarris(u.x) * radius, blackmanHarris(u.y) * radius};
}

// The base constructor reads the width from the same settings. A new enum value needs its own case
// here, or it ends in STOP.
AutoPtr<Abstract::ImagePreFilter> makeImagePreFilter(Abstract::Settings const& settings) {
    switch (settings.value<SettingId::ImagePrefilterType>()) {
    case ImagePreFilterType::None:
        return makeAutoPtr<NoImagePreFilter>(&settings);
    case ImagePreFilterType::Box:
        return makeAutoPtr<BoxImagePreFilter>(&settings);
    case ImagePreFilterType::Tent:
        return makeAutoPtr<TentImagePreFilter>(&settings);
    case ImagePreFilterType::Parabolic:
        return makeAutoPtr<ParabolicImagePreFilter>(&settings);
    case ImagePreFilterType::SymmetricTent:
        return makeAutoPtr<SymmetricTentImagePreFilter>(&settings);
    case ImagePreFilterType::Hann:
        return makeAutoPtr<HannImagePreFilter>(&settings);
    case ImagePreFilterType::BlackmanHarris:
        return makeAutoPtr<BlackmanHarrisImagePreFilter>(&settings);
    default:
        STOP;
    }
}

} // namespace Tessra
