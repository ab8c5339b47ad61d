// The shared constants of the small value types, exported by the base library. All of them are
// constant-initialised, so they hold their values before any other unit's start-up code runs.
#include "base/math/AffineTm.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "base/math/Vector5.h"
#include "base/math/Vector6.h"

namespace Tessra {

constinit const Pixel Pixel::ZERO{0, 0};
constinit const Vector2 Vector2::ZERO{0.f, 0.f};
constinit const Vector2 Vector2::ONE{1.f, 1.f};
constinit const Vector5 Vector5::ZERO{};
constinit const Vector6 Vector6::ZERO{};
constinit const AffineTm AffineTm::IDENTITY{
    Float4(1.f, 0.f, 0.f, 0.f),
    Float4(0.f, 1.f, 0.f, 0.f),
    Float4(0.f, 0.f, 1.f, 0.f),
};

} // namespace Tessra
