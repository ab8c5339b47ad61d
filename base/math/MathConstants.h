#pragma once

// The multiples and fractions of pi that the renderer's formulas use, each the single-precision
// float nearest to its value. A part that needs another one adds it here.
namespace Tessra::Math {

inline constexpr float PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
inline constexpr float FOUR_PI = 12.566371f;
inline constexpr float HALF_PI = 1.5707964f;
inline constexpr float QUARTER_PI = 0.7853982f;
inline constexpr float INV_PI = 0.31830987f;
inline constexpr float INV_TWO_PI = 0.15915494f;
inline constexpr float INV_FOUR_PI = 0.07957747f;
inline constexpr float TWO_OVER_PI = 0.63661975f;
inline constexpr float THREE_OVER_PI = 0.95492965f;

} // namespace Tessra::Math
