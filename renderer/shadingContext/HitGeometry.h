#pragma once

#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

// The geometric result of a hit, in the space of the hit primitive's geometry group, as four
// 16-byte words:
//   1: position (lanes 0-2)        distance (lane 3)
//   2: shadingNormal (lanes 0-2)   localU (lane 3)
//   3: geometryNormal (lanes 0-2)  localV (lane 3)
//   4: mapCoordBase (three int32)  backside (one byte)
// Writing the three-lane value of a word keeps its lane-3 value. For a triangle, localU and localV
// are the barycentric weights of corners 0 and 1. A negative mapCoordBase entry 0 means that the
// primitive has no mapping coordinates.
class alignas(16) HitGeometry {
public:
    Pos position() const noexcept { return toPos(mWords[0]); }
    Dir shadingNormal() const noexcept { return toDir(mWords[1]); }
    Dir geometryNormal() const noexcept { return toDir(mWords[2]); }

    float distance() const noexcept { return mWords[0][3]; }
    float localU() const noexcept { return mWords[1][3]; }
    float localV() const noexcept { return mWords[2][3]; }

    void setPosition(const Pos& value) noexcept { setXyz(0, toFloat4(value)); }
    void setShadingNormal(const Dir& value) noexcept { setXyz(1, toFloat4(value)); }
    void setGeometryNormal(const Dir& value) noexcept { setXyz(2, toFloat4(value)); }

    void setDistance(const float value) noexcept { setLane3(0, value); }
    void setLocalU(const float value) noexcept { setLane3(1, value); }
    void setLocalV(const float value) noexcept { setLane3(2, value); }

    // The whole words 1 to 3, lane 3 included.
    const Float4& positionWord() const noexcept { return mWords[0]; }
    const Float4& shadingNormalWord() const noexcept { return mWords[1]; }
    const Float4& geometryNormalWord() const noexcept { return mWords[2]; }

    // Lanes 0-2 of the value go to the word, its lane 3 keeps what it held.
    void setPositionXyz(const Float4& value) noexcept { setXyz(0, value); }
    void setShadingNormalXyz(const Float4& value) noexcept { setXyz(1, value); }
    void setGeometryNormalXyz(const Float4& value) noexcept { setXyz(2, value); }

    std::int32_t mapCoordBase[3] = {0, 0, 0};
    // Set by the ray-tracing core for a hit on the back of a surface; primitives never write it.
    bool backside = false;

private:
    void setXyz(const int word, const Float4& value) noexcept {
        mWords[word] = _mm_blend_ps(value, mWords[word], 0x8);
    }

    void setLane3(const int word, const float value) noexcept {
        mWords[word] = _mm_insert_ps(mWords[word], _mm_set_ss(value), 0x30);
    }

    Float4 mWords[3];
};

static_assert(sizeof(HitGeometry) == 64);

} // namespace Tessra
