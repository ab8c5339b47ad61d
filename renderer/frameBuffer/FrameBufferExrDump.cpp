#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/common/Exception.h"
#include "base/common/Optional.h"
#include "base/image/ExrThreads.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "renderer/api/IStats.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/stats/Stats.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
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

// The file name with its render-stamp codes expanded and made safe as one name component; the
// folder stays as given. A file name without '%' and a malformed code keep the path as it is.
FilePath expandedDumpPath(FilePath const& path, Stats const* stats) {
    String const text = path.nativeStr();
    int slash = -1;
    for (int i = 0; i < text.length(); ++i) {
        slash = text[i] == L'/' ? i : slash;
    }
    String const name = text.getSubstr(slash + 1);
    if (!stats || name.find(String("%")) == String::nPos) {
        return path;
    }
    String const expanded = stats->getRenderStamp(name, true);
    if (expanded == String(RENDER_STAMP_FORMAT_ERROR)) {
        return path;
    }
    return FilePath(text.getSubstr(0, slash + 1) + Str::escapeFilename(expanded));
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

Optional<Bucket> FrameBuffer::dumpWindow(Bucket const& bucket) const noexcept {
    Bucket const window(bucket.start, bucket.end == Pixel::ZERO ? mImageSize : bucket.end);
    if (mChannels.empty() || window.start.x < 0 || window.start.y < 0 || window.end.x > mImageSize.x ||
        window.end.y > mImageSize.y || window.start.x >= window.end.x || window.start.y >= window.end.y) {
        return NULL_OPTIONAL;
    }
    return window;
}

FilmWindow FrameBuffer::copyWindowHeld(Bucket const& window) const {
    FilmWindow copy;
    copy.window = window;
    int const width = mImageSize.x;
    int const x0 = window.start.x;
    int const y0 = window.start.y;
    Pixel const size(window.end.x - x0, window.end.y - y0);
    // Step 1: every channel's pixels as stored, and the alpha of the beauty's samples.
    copy.channels = Array<Bitmap<Rgb, false>, HeapAllocator, int>(mChannels.size());
    for (int c = 0; c < mChannels.size(); ++c) {
        copy.channels[c].resize(size);
        for (int y = 0; y < size.y; ++y) {
            Rgb const* const source = mChannels[c].pixels.data() + std::int64_t(y0 + y) * width + x0;
            std::copy(source, source + size.x, copy.channels[c].data() + std::int64_t(y) * size.x);
        }
    }
    copy.alpha.resize(size);
    for (int y = 0; y < size.y; ++y) {
        std::int64_t const first = std::int64_t(y0 + y) * width + x0;
        for (int x = 0; x < size.x; ++x) {
            copy.alpha(x, y) = coverage(mAlphaPlane[first + x], mChannels[0].pixels[first + x].w);
        }
    }
    if (!mSplattingEnabled) {
        return copy;
    }
    // Step 2: the rows' light paths, and each row's splats scaled to the most of them; rows that
    // all count the same keep their splats as stored.
    std::vector<std::int64_t> counts;
    for (int y = y0; y < window.end.y; ++y) {
        counts.push_back(splatPaths(y));
        copy.paths = std::max(copy.paths, counts.back());
    }
    bool const uniform =
        std::all_of(counts.begin(), counts.end(), [&](std::int64_t const count) { return count == counts[0]; });
    copy.splats.resize(size);
    for (int y = 0; y < size.y; ++y) {
        std::int64_t const count = counts[std::size_t(y)];
        float const scale = count > 0 ? float(double(copy.paths) / double(count)) : 0.f;
        Rgb const* const source = mSplattingPlane.data() + std::int64_t(y0 + y) * width + x0;
        Rgb* const target = copy.splats.data() + std::int64_t(y) * size.x;
        for (int x = 0; x < size.x; ++x) {
            target[x] = uniform ? source[x] : Rgb(source[x].r * scale, source[x].g * scale, source[x].b * scale);
        }
    }
    return copy;
}

void FrameBuffer::writeDump(Imf::OStream& stream, FilmWindow const& copy, ExrStats const& record) const {
    int const width = mImageSize.x;
    int const height = mImageSize.y;
    Bucket const& window = copy.window;
    Imf::Header header(
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(0, 0), IMATH_NAMESPACE::V2i(width - 1, height - 1)),
        IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(window.start.x, window.start.y),
                               IMATH_NAMESPACE::V2i(window.end.x - 1, window.end.y - 1)),
        1.f, IMATH_NAMESPACE::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);

    // Step 1: the attributes the reader of a dump checks and restores; the splats' weight and
    // paths are those of the copy.
    header.insert("tessra.isTessraExr", Imf::IntAttribute(1));
    header.insert("tessra.renderstamp", Imf::StringAttribute(exrEightBit(renderStampText())));
    insertColorMapping(header, mPostProcessing->current()->colorMapping);
    insertStats(header, mStats);
    for (int c = 0; c < mChannels.size(); ++c) {
        header.insert(exrChannelAttributeName(mChannels[c].name), Imf::IntAttribute(1));
    }
    bool const splats = copy.splats.pixelCount() != 0;
    if (splats) {
        float const coefficient = SplatPathCounts::weight(std::int64_t(width) * height, copy.paths);
        header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(coefficient));
        header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(double(copy.paths)));
    }
    header.insert(DR_METADATA_NAME, Imf::StringAttribute(exrEightBit(record.toString())));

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
    std::vector<std::string> const prefixes = exrChannelPrefixes(mChannels);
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

bool FrameBuffer::dumpExr(Imf::OStream& stream, ExrStats const& record, Bucket const bucket) const {
    try {
        FilmWindow copy;
        {
            // No worker adds while the window is copied: each pixel's alpha goes with its weight,
            // each row's splats with their paths.
            AccumulationGate::ExclusiveHold const exclusive(mAccumulationGate);
            Optional<Bucket> const window = dumpWindow(bucket);
            if (!window) {
                return false;
            }
            copy = copyWindowHeld(window.value());
        }
        writeDump(stream, copy, record);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

bool FrameBuffer::dumpExr(FilePath const& path, ExrStats const& record, Bucket const& bucket) const {
    try {
        writeExrDump(path, record, bucket);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

void FrameBuffer::writeExrDump(FilePath const& path, ExrStats const& record, Bucket const& bucket) const {
    // Written beside the target and renamed over it when complete: a failed dump keeps the old file.
    Io::replaceFile(expandedDumpPath(path, mStats), [&](FilePath const& temporary) {
        String::CharArray<char> const name = temporary.platformStr();
        // OpenEXR writes the offset table as its file closes and drops the errors of those
        // writes: the stream's own state tells whether every byte reached the file.
        std::ofstream output(name.cStr(), std::ios::binary | std::ios::trunc);
        bool written = false;
        {
            Imf::StdOFStream file(output, name.cStr());
            written = dumpExr(file, record, bucket);
        }
        output.close();
        int const error = errno;
        if (!written || !output) {
            throw Exception::fileAccess(temporary, output ? 0 : error);
        }
    });
}

bool FrameBuffer::dumpExr(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& record, Bucket bucket) const {
    MyOutputStream stream(out);
    return dumpExr(stream, record, bucket);
}

bool FrameBuffer::dumpAndClear(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& record,
                               Bucket const& band) {
    try {
        FilmWindow copy;
        {
            // Copied and cleared as one step: a sample lands in this dump or the band's next one.
            AccumulationGate::ExclusiveHold const exclusive(mAccumulationGate);
            Optional<Bucket> const window = dumpWindow(band);
            if (!window) {
                return false;
            }
            copy = copyWindowHeld(window.value());
            clearHeld(window.value(), true);
        }
        MyOutputStream stream(out);
        writeDump(stream, copy, record);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

} // namespace Tessra
