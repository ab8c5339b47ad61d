#include "renderer/frameBuffer/FilmExrDump.h"

#include "base/image/ExrThreads.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "renderer/frameBuffer/SplatPathCounts.h"
#include "renderer/stats/Stats.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tessra {

namespace {

// The letters of a channel's three colour lanes in the file.
constexpr char const* LANE_LETTERS[3] = {"R", "G", "B"};

// The low 32 bits of a count, as the int attributes store it.
int low32(std::uint64_t const value) {
    return int(std::uint32_t(value));
}

// Rays per second over the tracing phases, saturated at the largest int.
int raysPerSecond(Stats const& stats) {
    std::int64_t const time =
        stats.getRenderPhaseTime(RenderPhase::LIGHT_PRECOMPUTE) + stats.getRenderPhaseTime(RenderPhase::SECONDARY_GI) +
        stats.getRenderPhaseTime(RenderPhase::PRIMARY_GI) + stats.getRenderPhaseTime(RenderPhase::RENDERING);
    float const rate = float(stats.getStatistic(Statistic::RAYS)) * 1000.f / float(time > 1 ? time : 1);
    return rate >= 2147483648.f ? std::numeric_limits<int>::max() : int(rate);
}

// A slice over one float lane of a window's bitmap of 16-byte pixels (FilmWindow), in the file's
// row order: file row y of the window [y0, y1) reads the bitmap's row y1 - 1 - y, and column x its
// column x - x0. The row step is negative, handed to OpenEXR as a wrapped size_t; the base may lie
// outside the bitmap, OpenEXR only addresses the window's pixels.
template <typename Value>
Imf::Slice reversedSlice(Value const* const pixels, Bucket const& window, int const lane) {
    std::uintptr_t const rowBytes = std::uintptr_t(window.end.x - window.start.x) * sizeof(Value);
    std::uintptr_t const base = reinterpret_cast<std::uintptr_t>(pixels) + std::uintptr_t(window.end.y - 1) * rowBytes -
                                std::uintptr_t(window.start.x) * sizeof(Value) + std::uintptr_t(lane) * sizeof(float);
    return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), sizeof(Value), std::size_t(0) - rowBytes);
}

// The colour mapping the dump was made with, for the reader to undo or repeat it.
void insertColorMapping(Imf::Header& header, ColorMapping const& mapping) {
    // Row i, column j: entry i of the colour matrix's row j; the last column is (0, 0, 0, 1).
    IMATH_NAMESPACE::M44f matrix;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            matrix[i][j] = mapping.colorMatrix[j][i];
        }
        matrix[i][3] = i == 3 ? 1.f : 0.f;
    }
    header.insert("tessra.colorMapping.tm", Imf::M44fAttribute(matrix));
    if (mapping.contrastEnabled) {
        header.insert("tessra.colorMapping.contrast", Imf::FloatAttribute(mapping.contrastSlope));
    }
    header.insert("tessra.colorMapping.whitepoint", Imf::FloatAttribute(1.f / std::sqrt(mapping.highlightFactor)));
    header.insert("tessra.colorMapping.gamma", Imf::FloatAttribute(1.f / mapping.invGamma));
}

// The render's statistics; zeros without them.
void insertStats(Imf::Header& header, Stats const* const stats) {
    if (stats) {
        float const samples = float(stats->getStatistic(Statistic::SAMPLES));
        header.insert("tessra.stats.passes", Imf::IntAttribute(low32(stats->getStatistic(Statistic::PASSES))));
        header.insert("tessra.stats.time", Imf::IntAttribute(low32(std::uint64_t(stats->getTotalRenderTime()))));
        header.insert("tessra.stats.raysPerSecond", Imf::IntAttribute(raysPerSecond(*stats)));
        header.insert("tessra.stats.raysPerSample", Imf::FloatAttribute(float(stats->getStatistic(Statistic::RAYS)) /
                                                                        (samples == 0.f ? 1.f : samples)));
    } else {
        header.insert("tessra.stats.passes", Imf::IntAttribute(0));
        header.insert("tessra.stats.time", Imf::IntAttribute(0));
        header.insert("tessra.stats.raysPerSecond", Imf::IntAttribute(0));
        header.insert("tessra.stats.raysPerSample", Imf::FloatAttribute(0.f));
    }
}

} // namespace

void writeFilmDump(Imf::OStream& stream, FilmWindow const& copy, FilmDumpHeader const& info) {
    FrameLayout const& layout = *copy.layout;
    int const width = layout.imageSize().x;
    int const height = layout.imageSize().y;
    Bucket const& window = copy.window;
    Imf::Header header(
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(0, 0), IMATH_NAMESPACE::V2i(width - 1, height - 1)),
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(window.start.x, window.start.y),
                               IMATH_NAMESPACE::V2i(window.end.x - 1, window.end.y - 1)),
        1.f, IMATH_NAMESPACE::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);

    // Step 1: the attributes the reader of a dump checks and restores; the splats' weight and
    // paths are those of the copy.
    header.insert("tessra.isTessraExr", Imf::IntAttribute(1));
    header.insert("tessra.renderstamp", Imf::StringAttribute(exrEightBit(info.renderStamp)));
    insertColorMapping(header, info.colorMapping);
    insertStats(header, info.stats);
    for (int c = 0; c < layout.channelCount(); ++c) {
        header.insert(exrChannelAttributeName(layout.channel(c).name), Imf::IntAttribute(1));
    }
    bool const splats = copy.splats.pixelCount() != 0;
    if (splats) {
        float const coefficient = SplatPathCounts::weight(std::int64_t(width) * height, copy.paths);
        header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(coefficient));
        header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(double(copy.paths)));
    }
    header.insert(DR_METADATA_NAME, Imf::StringAttribute(exrEightBit(info.record.toString())));

    // Step 2: channels and their slices over the copy, in the file's row order.
    Imf::FrameBuffer slices;
    auto const add = [&](std::string const& name, Imf::Slice const& slice) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        slices.insert(name, slice);
    };
    add("A", reversedSlice(copy.alpha.data(), window, 0));
    add(WEIGHTS_CHANNEL_NAME, reversedSlice(copy.channels[0].data(), window, 3));
    for (int lane = 0; lane < 3 && splats; ++lane) {
        add(std::string(SPLATTING_CHANNEL_NAME) + LANE_LETTERS[lane], reversedSlice(copy.splats.data(), window, lane));
    }
    std::vector<std::string> const prefixes = exrChannelPrefixes(layout);
    for (int c = 0; c < copy.channels.size(); ++c) {
        for (int lane = 0; lane < 3; ++lane) {
            std::string const name =
                c == 0 ? std::string(LANE_LETTERS[lane]) : prefixes[std::size_t(c)] + LANE_LETTERS[lane];
            add(name, reversedSlice(copy.channels[c].data(), window, lane));
        }
    }

    Imf::OutputFile file(stream, header, Detail::exrThreadCount());
    file.setFrameBuffer(slices);
    file.writePixels(window.end.y - window.start.y);
}

} // namespace Tessra
