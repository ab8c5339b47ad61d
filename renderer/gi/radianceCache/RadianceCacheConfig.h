#pragma once

#include <cstdint>
#include <limits>

namespace Tessra {

// The radiance-cache settings of one solver. The solver fills it from the settings when it is
// made and owns it; the cache reads it through a pointer.
struct RadianceCacheConfig {
    // The number of records fills stop at before anything was loaded.
    static constexpr std::int32_t DEFAULT_MAX_RECORDS = 200000;
    // The largest number of records one lookup blends.
    static constexpr std::int32_t MAX_INTERPOLATION_COUNT = 10;

    // The largest number of records one lookup blends, 1 to MAX_INTERPOLATION_COUNT.
    std::int32_t interpolationCount = 5;
    // Weight of the difference between the asking and the recorded view direction.
    float dirSensitivity = 3.f;
    // Divides the search radius: 50 per unit of the precision setting.
    float precision = 50.f;
    // Weight of the difference between the asking and the recorded normal.
    float normalSensitivity = 2.f;
    // The path weight of the point shaded to make a record.
    float recordQuality = 32.f;
    // Points whose share of rough reflection lies below it are not cached.
    float diffuseThreshold = 0.1f;
    // The fill stops at this many records; a load raises it by the records loaded.
    std::int32_t maxRecords = DEFAULT_MAX_RECORDS;
    bool showPrevisualization = false;
    // Lookups outside the fill skip the incoming-density and footprint tests.
    bool isPrimaryType4 = false;
    // Footprint factor: a lookup is refused where the path's spread is below strictness times the
    // camera ray's length.
    float strictness = 0.075f;
    // Lookups blending a record brighter than this (mean of the channels) are refused.
    float brightnessLimit = std::numeric_limits<float>::infinity();
    // When false, the points shaded for records take their indirect light from path tracing.
    bool correlatePrecomp = true;
};

} // namespace Tessra
