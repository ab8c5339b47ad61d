#pragma once

#include "base/common/Array.h"
#include "base/io/FilePath.h"

namespace Tessra {

// The coefficient tables of the analytic sky model, read from plain text files (one decimal number
// per line, one file per table, e.g. "dataset320.txt"). The tables are not built into the program:
// they are installed beside it, and the process reads them once, on first use.
class HosekWilkieData {
public:
    // Bands of the spectral tables: 320, 360, ..., 720 nm.
    static constexpr int BANDS = 11;
    // Channels of the tristimulus tables: X, Y, Z.
    static constexpr int CHANNELS = 3;
    static constexpr int CONFIGURATION_SIZE = 1080;
    static constexpr int RADIANCE_SIZE = 120;
    static constexpr int SOLAR_SIZE = 1800;
    static constexpr int LIMB_DARKENING_SIZE = 6;

    HosekWilkieData(HosekWilkieData&&) noexcept = default;
    HosekWilkieData& operator=(HosekWilkieData&&) noexcept = default;
    HosekWilkieData(HosekWilkieData const&) = delete;
    HosekWilkieData& operator=(HosekWilkieData const&) = delete;
    ~HosekWilkieData() = default;

    // Reads every table from `directory`. Throws an Exception naming the first file that is
    // missing, unreadable, truncated, too long or holds something other than finite numbers.
    static HosekWilkieData load(FilePath const& directory);

    // The tables of this process, loaded from directory() on the first call; safe to call from
    // any thread. A failed load throws and is tried again on the next call.
    static HosekWilkieData const& get();

    // The folder that the environment variable TESSRA_HOSEK_WILKIE_DIR names, or else the folder
    // "hosek-wilkie" of the application's resources.
    static FilePath directory();

    // The tristimulus configuration and radiance tables of a channel (0 X, 1 Y, 2 Z).
    float const* datasetsXYZ(int channel) const { return table(DATASETS_XYZ + channel); }
    float const* datasetsXYZRad(int channel) const { return table(DATASETS_XYZ_RAD + channel); }
    // The spectral configuration, radiance, solar radiance and limb-darkening tables of a band.
    float const* datasets(int band) const { return table(DATASETS + band); }
    float const* datasetsRad(int band) const { return table(DATASETS_RAD + band); }
    float const* solarDatasets(int band) const { return table(SOLAR_DATASETS + band); }
    float const* limbDarkeningDatasets(int band) const { return table(LIMB_DARKENING_DATASETS + band); }
    // The solar radiance of each band that the solar tables were made with.
    float const* originalSolarRadianceTable() const { return table(ORIGINAL_SOLAR_RADIANCE_TABLE); }

private:
    // The tables in the order in which they lie in mValues.
    static constexpr int DATASETS_XYZ = 0;
    static constexpr int DATASETS_XYZ_RAD = DATASETS_XYZ + CHANNELS;
    static constexpr int DATASETS = DATASETS_XYZ_RAD + CHANNELS;
    static constexpr int DATASETS_RAD = DATASETS + BANDS;
    static constexpr int SOLAR_DATASETS = DATASETS_RAD + BANDS;
    static constexpr int LIMB_DARKENING_DATASETS = SOLAR_DATASETS + BANDS;
    static constexpr int ORIGINAL_SOLAR_RADIANCE_TABLE = LIMB_DARKENING_DATASETS + BANDS;
    static constexpr int TABLES = ORIGINAL_SOLAR_RADIANCE_TABLE + 1;

    HosekWilkieData() = default;

    float const* table(int index) const { return mValues.data() + mOffsets[index]; }

    // Every table, one after the other; mOffsets[i] is where table i starts.
    Array<float> mValues;
    int mOffsets[TABLES] = {};
};

} // namespace Tessra
