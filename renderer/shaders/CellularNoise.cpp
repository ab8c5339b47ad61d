#include "renderer/shaders/CellularNoise.h"

#include "renderer/shadingContext/IShadeContext.h"
#include "renderer/structs/SimdVector.h"

#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// One of each pair of opposite neighbours of a cube; the search visits the offset and its negation.
const std::array<Float4, 13> gCubeOffsetArray = {
    Float4(1.f, 0.f, 0.f, 0.f),  Float4(0.f, 1.f, 0.f, 0.f),  Float4(0.f, 0.f, 1.f, 0.f),
    Float4(0.f, 1.f, 1.f, 0.f),  Float4(1.f, 0.f, 1.f, 0.f),  Float4(1.f, 0.f, -1.f, 0.f),
    Float4(0.f, 1.f, -1.f, 0.f), Float4(1.f, 1.f, 0.f, 0.f),  Float4(1.f, -1.f, 0.f, 0.f),
    Float4(1.f, 1.f, 1.f, 0.f),  Float4(1.f, 1.f, -1.f, 0.f), Float4(1.f, -1.f, 1.f, 0.f),
    Float4(1.f, -1.f, -1.f, 0.f),
};

// One step of the linear congruential generator, modulo 2^32.
constexpr std::uint32_t step(std::uint32_t const state) {
    return state * 1664525u + 1013904223u;
}

// A generator value as a float in [0, 1].
inline float toUnit(std::uint32_t const state) {
    return float(state) * 0x1p-32f;
}

// Integer coordinates added with wrap-around, so that cubes far out never overflow.
inline int wrappingAdd(int const a, int const b) {
    return int(std::uint32_t(a) + std::uint32_t(b));
}

// The truncated lanes 0 to 2; coordinates out of the integer range give the processor's
// out-of-range value instead of undefined behaviour.
inline std::array<int, 3> truncateToInt(Float4 const& value) {
    __m128i const truncated = _mm_cvttps_epi32(value);
    return {_mm_extract_epi32(truncated, 0), _mm_extract_epi32(truncated, 1), _mm_extract_epi32(truncated, 2)};
}

// The squared distance from the point to a cube beside its own: per axis, `towardsPlus` where the
// cube lies on the + side, `towardsMinus` where on the - side.
inline Float4 squaredCubeDistance(Float4 const& offset, Float4 const& towardsPlus, Float4 const& towardsMinus) {
    Float4 const zero;
    Float4 const perAxis =
        select(lessThan(zero, offset), towardsPlus, select(lessThan(offset, zero), towardsMinus, zero));
    return dot3(perAxis, perAxis);
}

} // namespace

void CellularEvaluator::Result::reset() {
    mValues = Float4(std::numeric_limits<float>::infinity());
}

void CellularEvaluator::Result::insertPoint(Float4 const& squaredDistance) {
    // Lanes at and after the insertion place take the new value or their predecessor.
    Float4 const before = lessThan(squaredDistance, mValues);
    Float4 const predecessor = _mm_shuffle_ps(mValues, mValues, _MM_SHUFFLE(2, 1, 0, 0));
    Float4 const predecessorBefore =
        _mm_blend_ps(_mm_shuffle_ps(before, before, _MM_SHUFFLE(2, 1, 0, 0)), _mm_setzero_ps(), 0x1);
    mValues = select(before, select(predecessorBefore, predecessor, squaredDistance), mValues);
}

void CellularEvaluator::Result::computeSquareRoots() {
    mValues = sqrt(mValues);
}

CellularEvaluator::CellularEvaluator(float const density) {
    constexpr std::array<float, 7> FACTORIALS = {2.f, 6.f, 24.f, 120.f, 720.f, 5040.f, 40320.f};
    float const expDensity = std::exp(density);
    mCumulative[0] = 0.f + 1.f / ((1.f / density) * expDensity);
    for (int k = 2; k <= 8; ++k) {
        mCumulative[k - 1] =
            mCumulative[k - 2] + 1.f / (std::pow(density, float(-k)) * expDensity * FACTORIALS[k - 2]);
    }
}

std::uint32_t CellularEvaluator::getCubeId(Pos const& point) {
    std::array<int, 3> const cube = truncateToInt(toFloat4(point));
    return getCubeId(cube[0], cube[1], cube[2]);
}

std::uint32_t CellularEvaluator::getCubeId(int const x, int const y, int const z) {
    return std::uint32_t(x) * 541u + std::uint32_t(y) * 79u + std::uint32_t(z) * 31u;
}

int CellularEvaluator::computePointCount(float const u) const {
    Float4 const value(u);
    Float4 const low(mCumulative[0], mCumulative[1], mCumulative[2], mCumulative[3]);
    Float4 const high(mCumulative[4], mCumulative[5], mCumulative[6], mCumulative[7]);
    // The table ascends: the entries not above u are exactly those before the first one above it.
    return 1 + __builtin_popcount(signMask(lessEqual(low, value))) +
           __builtin_popcount(signMask(lessEqual(high, value)));
}

void CellularEvaluator::insertCubePoints(int const x, int const y, int const z, Float4 const& point,
                                         Result& result) const {
    std::uint32_t state = step(getCubeId(x, y, z));
    int const count = computePointCount(toUnit(state));
    Float4 const corner(float(x), float(y), float(z), 0.f);
    for (int i = 0; i < count; ++i) {
        std::uint32_t const s1 = step(state);
        std::uint32_t const s2 = step(s1);
        std::uint32_t const s3 = step(s2);
        state = s3;
        Float4 const difference = point - (corner + Float4(toUnit(s1), toUnit(s2), toUnit(s3), 0.f));
        result.insertPoint(dot3(difference, difference));
    }
}

Float4 CellularEvaluator::eval(Pos const& point) const {
    Float4 const p = clearLane3(toFloat4(point));
    Float4 const cubeCorner = _mm_floor_ps(p);
    std::array<int, 3> const cube = truncateToInt(cubeCorner);
    Float4 const fromLow = p - cubeCorner;
    Float4 const toHigh = Float4(1.f) - fromLow;

    Result result;
    result.reset();
    insertCubePoints(cube[0], cube[1], cube[2], p, result);
    for (Float4 const& offset : gCubeOffsetArray) {
        std::array<int, 3> const delta = truncateToInt(offset);
        if (result.getValues()[3] > squaredCubeDistance(offset, toHigh, fromLow)[0]) {
            insertCubePoints(wrappingAdd(cube[0], delta[0]), wrappingAdd(cube[1], delta[1]),
                             wrappingAdd(cube[2], delta[2]), p, result);
        }
        if (result.getValues()[3] > squaredCubeDistance(offset, fromLow, toHigh)[0]) {
            insertCubePoints(wrappingAdd(cube[0], -delta[0]), wrappingAdd(cube[1], -delta[1]),
                             wrappingAdd(cube[2], -delta[2]), p, result);
        }
    }
    result.computeSquareRoots();
    return result.getValues();
}

CellularShader::CellularShader() : mEvaluator(makeAutoPtr<CellularEvaluator>(3.f)) {}

CellularShader& CellularShader::operator=(CellularShader const& other) {
    if (this != &other) {
        AutoPtr<CellularEvaluator> evaluator = makeAutoPtr<CellularEvaluator>(*other.mEvaluator);
        mapper = other.mapper;
        weights = other.weights;
        offset = other.offset;
        scale = other.scale;
        mEvaluator = std::move(evaluator);
    }
    return *this;
}

CellularShader::~CellularShader() = default;

float CellularShader::eval(IShadeContext const& context) const {
    Pos const uvw = mapper.computeUvw(context);
    Float4 const distances = mEvaluator->eval(Pos(uvw.x * scale, uvw.y * scale, uvw.z * scale));
    Float4 const weighted = distances * weights;
    return weighted[0] + weighted[1] + weighted[2] + weighted[3] + offset;
}

} // namespace Tessra
