#include "renderer/frameBuffer/FilmExrDump.h"

#include "base/common/Exception.h"
#include "base/image/ExrBlockLimit.h"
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
int raysPerSecondOf(Stats const& stats) {
    std::int64_t const time =
        stats.getRenderPhaseTime(RenderPhase::LIGHT_PRECOMPUTE) + stats.getRenderPhaseTime(RenderPhase::SECONDARY_GI) +
        stats.getRenderPhaseTime(RenderPhase::PRIMARY_GI) + stats.getRenderPhaseTime(RenderPhase::RENDERING);
    float const rate = float(stats.getStatistic(Statistic::RAYS)) * 1000.f / float(time > 1 ? time : 1);
    return rate >= 2147483648.f ? std::numeric_limits<int>::max() : int(rate);
}

// A slice over one float lane of a copy's bitmap of 16-byte pixels (FilmWindow: its rows from
// image row `first`, its columns from the window's), in the file's row order: file row y of the
// dump's window [y0, y1) is image row y0 + y1 - 1 - y, which is the bitmap's row
// y0 + y1 - 1 - y - first, and column x its column x - x0. The row step is negative, handed to
// OpenEXR as a wrapped size_t; the base may lie outside the bitmap, OpenEXR only addresses the
// copy's pixels.
template <typename Value>
Imf::Slice reversedSlice(Value const* const pixels, Bucket const& window, int const first, int const lane) {
    std::uintptr_t const rowBytes = std::uintptr_t(window.end.x - window.start.x) * sizeof(Value);
    std::intptr_t const lastRow = std::intptr_t(window.start.y) + window.end.y - 1 - first;
    std::uintptr_t const base = reinterpret_cast<std::uintptr_t>(pixels) + std::uintptr_t(lastRow) * rowBytes -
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

void insertStats(Imf::Header& header, FilmDumpStatistics const& stats) {
    header.insert("tessra.stats.passes", Imf::IntAttribute(stats.passes));
    header.insert("tessra.stats.time", Imf::IntAttribute(stats.time));
    header.insert("tessra.stats.raysPerSecond", Imf::IntAttribute(stats.raysPerSecond));
    header.insert("tessra.stats.raysPerSample", Imf::FloatAttribute(stats.raysPerSample));
}

// The file's header: the display window of the layout, the data window, and the attributes.
Imf::Header fileHeader(FrameLayout const& layout, Bucket const& window, bool const splats, std::int64_t const paths,
                       FilmDumpHeader const& info) {
    int const width = layout.imageSize().x;
    int const height = layout.imageSize().y;
    Imf::Header header(
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(0, 0), IMATH_NAMESPACE::V2i(width - 1, height - 1)),
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(window.start.x, window.start.y),
                               IMATH_NAMESPACE::V2i(window.end.x - 1, window.end.y - 1)),
        1.f, IMATH_NAMESPACE::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    // The attributes the reader of a dump checks and restores; the splats' weight and paths are
    // those the copies are weighed by.
    header.insert("tessra.isTessraExr", Imf::IntAttribute(1));
    header.insert("tessra.renderstamp", Imf::StringAttribute(exrEightBit(info.renderStamp)));
    insertColorMapping(header, info.colorMapping);
    insertStats(header, info.statistics);
    for (int c = 0; c < layout.channelCount(); ++c) {
        header.insert(exrChannelAttributeName(layout.channel(c).name), Imf::IntAttribute(1));
    }
    if (splats) {
        float const coefficient = SplatPathCounts::weight(std::int64_t(width) * height, paths);
        header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(coefficient));
        header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(double(paths)));
    }
    header.insert(DR_METADATA_NAME, Imf::StringAttribute(exrEightBit(info.record.toString())));
    return header;
}

// A channel of the file and the lane of the copy's plane it is read from.
struct FileChannel {
    enum class Plane { ALPHA, CHANNEL, SPLATS };
    std::string name;
    Plane plane;
    // The film's channel, for Plane::CHANNEL.
    int channel = 0;
    int lane = 0;
};

// The file's channels: the alpha, the beauty's weight, the splats, then each channel's lanes.
std::vector<FileChannel> fileChannels(FrameLayout const& layout, bool const splats) {
    using Plane = FileChannel::Plane;
    std::vector<FileChannel> channels{{"A", Plane::ALPHA}, {WEIGHTS_CHANNEL_NAME, Plane::CHANNEL, 0, 3}};
    for (int lane = 0; lane < 3 && splats; ++lane) {
        channels.push_back({std::string(SPLATTING_CHANNEL_NAME) + LANE_LETTERS[lane], Plane::SPLATS, 0, lane});
    }
    std::vector<std::string> const prefixes = exrChannelPrefixes(layout);
    for (int c = 0; c < layout.channelCount(); ++c) {
        for (int lane = 0; lane < 3; ++lane) {
            std::string name = c == 0 ? std::string(LANE_LETTERS[lane]) : prefixes[std::size_t(c)] + LANE_LETTERS[lane];
            channels.push_back({std::move(name), Plane::CHANNEL, c, lane});
        }
    }
    return channels;
}

} // namespace

FilmDumpStatistics FilmDumpStatistics::of(Stats const* const stats) {
    FilmDumpStatistics values;
    if (stats) {
        float const samples = float(stats->getStatistic(Statistic::SAMPLES));
        values.passes = low32(stats->getStatistic(Statistic::PASSES));
        values.time = low32(std::uint64_t(stats->getTotalRenderTime()));
        values.raysPerSecond = raysPerSecondOf(*stats);
        values.raysPerSample = float(stats->getStatistic(Statistic::RAYS)) / (samples == 0.f ? 1.f : samples);
    }
    return values;
}

FilmExrWriter::FilmExrWriter(Imf::OStream& stream, SharedPtr<FrameLayout const> const& layout, Bucket const& window,
                             bool const splats, std::int64_t const paths, FilmDumpHeader const& info)
    : mLayout(layout), mWindow(window), mSplats(splats), mNextEnd(window.end.y) {
    Imf::Header header = fileHeader(*layout, window, splats, paths, info);
    for (FileChannel const& channel : fileChannels(*layout, splats)) {
        header.channels().insert(channel.name, Imf::Channel(Imf::FLOAT));
    }
    // A block of lines too large for the file is refused before the encoder is given it: it would
    // break the encoder, not fail it.
    if (Optional<String> const refusal = Detail::exrBlockRefusal(header)) {
        throw Exception(refusal.value());
    }
    mFile = AutoPtr<Imf::OutputFile>(new Imf::OutputFile(stream, header, Detail::exrThreadCount()));
}

FilmExrWriter::~FilmExrWriter() = default;

void FilmExrWriter::write(FilmWindow const& rows) {
    Bucket const& copied = rows.window;
    if (rows.layout != mLayout || copied.end.y != mNextEnd || copied.start.y >= copied.end.y ||
        copied.start.y < mWindow.start.y || copied.start.x != mWindow.start.x || copied.end.x != mWindow.end.x) {
        throw Exception("A dump's rows do not follow the rows written before them");
    }
    // Slices over this copy's planes, in the file's row order.
    int const first = copied.start.y;
    Imf::FrameBuffer slices;
    for (FileChannel const& channel : fileChannels(*mLayout, mSplats)) {
        switch (channel.plane) {
        case FileChannel::Plane::ALPHA:
            slices.insert(channel.name, reversedSlice(rows.alpha.data(), mWindow, first, 0));
            break;
        case FileChannel::Plane::CHANNEL:
            slices.insert(channel.name,
                          reversedSlice(rows.channels[channel.channel].data(), mWindow, first, channel.lane));
            break;
        case FileChannel::Plane::SPLATS:
            slices.insert(channel.name, reversedSlice(rows.splats.data(), mWindow, first, channel.lane));
            break;
        }
    }
    mFile->setFrameBuffer(slices);
    mFile->writePixels(copied.end.y - copied.start.y);
    mNextEnd = copied.start.y;
}

} // namespace Tessra
