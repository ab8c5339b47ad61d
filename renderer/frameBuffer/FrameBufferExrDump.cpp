#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/common/Exception.h"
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

// A slice over one float lane of rows of 16-byte pixels of the image's width, in the file's row
// order: file row y of the window [y0, y1) reads row y0 + y1 - 1 - y, where `firstRow` points at
// row y0. The row step is negative, handed to OpenEXR as a wrapped size_t; the base may lie outside
// the rows, OpenEXR only addresses the window's pixels.
Imf::Slice reversedLaneSlice(Rgb const* firstRow, int const imageWidth, int const lane, int const y0, int const y1) {
    std::uintptr_t const rowBytes = std::uintptr_t(imageWidth) * sizeof(Rgb);
    std::uintptr_t const base = reinterpret_cast<std::uintptr_t>(firstRow) + std::uintptr_t(y1 - 1) * rowBytes +
                                std::uintptr_t(lane) * sizeof(float);
    return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), sizeof(Rgb), std::size_t(0) - rowBytes);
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

// The alpha of the window's pixels, each pixel's alpha sum over its beauty weight, in file row order.
Array<float, HeapAllocator, std::int64_t> alphaInFileRows(float const* const alphaPlane, Rgb const* const beauty,
                                                          int const width, Bucket const& window) {
    int const x0 = window.start.x;
    int const y0 = window.start.y;
    int const x1 = window.end.x;
    int const y1 = window.end.y;
    int const windowWidth = x1 - x0;
    Array<float, HeapAllocator, std::int64_t> alpha(std::int64_t(windowWidth) * (y1 - y0));
    for (int fileRow = y0; fileRow < y1; ++fileRow) {
        std::int64_t const source = std::int64_t(y0 + y1 - 1 - fileRow) * width;
        float* const target = alpha.data() + std::int64_t(fileRow - y0) * windowWidth;
        for (int x = x0; x < x1; ++x) {
            target[x - x0] = FrameBuffer::coverage(alphaPlane[source + x], beauty[source + x].w);
        }
    }
    return alpha;
}

// The splats of the rows [y0, y1) of a plane of the image's width as a dump writes them, with the
// light paths they come from. Rows that all count the same paths are written from the plane
// itself; otherwise every row is scaled in a copy to the most paths a row counts, which keeps the
// image each row gives (a row without paths holds no splats of its own).
struct WindowSplats {
    std::int64_t paths = 0;
    Array<Rgb, HeapAllocator, std::int64_t> scaled;
    // Row y0 of what the slices read.
    Rgb const* firstRow = nullptr;
};

template <typename RowPaths>
WindowSplats windowSplats(Rgb const* const plane, int const width, int const y0, int const y1,
                          RowPaths const& rowPaths) {
    WindowSplats splats;
    // Step 1: the rows' counts, taken once: the engine counts more while the dump runs.
    std::vector<std::int64_t> counts;
    for (int y = y0; y < y1; ++y) {
        counts.push_back(rowPaths(y));
        splats.paths = std::max(splats.paths, counts.back());
    }
    if (std::all_of(counts.begin(), counts.end(), [&](std::int64_t const count) { return count == counts[0]; })) {
        splats.firstRow = plane + std::int64_t(y0) * width;
        return splats;
    }
    // Step 2: each row scaled to the most paths, its splats read as workers add them: atomically.
    splats.scaled = Array<Rgb, HeapAllocator, std::int64_t>(std::int64_t(width) * (y1 - y0));
    for (int y = y0; y < y1; ++y) {
        std::int64_t const count = counts[std::size_t(y - y0)];
        float const scale = count > 0 ? float(double(splats.paths) / double(count)) : 0.f;
        Rgb const* const source = plane + std::int64_t(y) * width;
        Rgb* const target = splats.scaled.data() + std::int64_t(y - y0) * width;
        for (int x = 0; x < width; ++x) {
            Rgb& pixel = const_cast<Rgb&>(source[x]);
            target[x] = Rgb(std::atomic_ref<float>(pixel.r).load(std::memory_order_relaxed) * scale,
                            std::atomic_ref<float>(pixel.g).load(std::memory_order_relaxed) * scale,
                            std::atomic_ref<float>(pixel.b).load(std::memory_order_relaxed) * scale);
        }
    }
    splats.firstRow = splats.scaled.data();
    return splats;
}

} // namespace

bool FrameBuffer::dumpExr(Imf::OStream& stream, ExrStats const& record, Bucket bucket) const {
    try {
        int const width = mImageSize.x;
        int const height = mImageSize.y;
        if (bucket.end == Pixel::ZERO) {
            bucket.end = mImageSize;
        }
        int const x0 = bucket.start.x;
        int const y0 = bucket.start.y;
        int const x1 = bucket.end.x;
        int const y1 = bucket.end.y;
        if (mChannels.empty() || x0 < 0 || y0 < 0 || x1 > width || y1 > height || x0 >= x1 || y0 >= y1) {
            return false;
        }

        Imf::Header header(
            IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(0, 0), IMATH_NAMESPACE::V2i(width - 1, height - 1)),
            IMATH_NAMESPACE::Box2i(IMATH_NAMESPACE::V2i(x0, y0), IMATH_NAMESPACE::V2i(x1 - 1, y1 - 1)), 1.f,
            IMATH_NAMESPACE::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);

        // Step 1: the attributes the reader of a dump checks and restores; the splats' weight and
        // paths are those of the window's rows.
        header.insert("tessra.isTessraExr", Imf::IntAttribute(1));
        header.insert("tessra.renderstamp", Imf::StringAttribute(exrEightBit(renderStampText())));
        insertColorMapping(header, mPostProcess->colorMapping);
        insertStats(header, mStats);
        for (int c = 0; c < mChannels.size(); ++c) {
            header.insert(exrChannelAttributeName(mChannels[c].name), Imf::IntAttribute(1));
        }
        WindowSplats splats;
        if (mSplattingEnabled) {
            splats = windowSplats(mSplattingPlane.data(), width, y0, y1, [this](int const y) { return splatPaths(y); });
            float const coefficient = SplatPathCounts::weight(std::int64_t(width) * height, splats.paths);
            header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(coefficient));
            header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(double(splats.paths)));
        }
        header.insert(DR_METADATA_NAME, Imf::StringAttribute(exrEightBit(record.toString())));

        // Step 2: the alpha, divided by the beauty's weight, in file row order.
        int const windowWidth = x1 - x0;
        Rgb const* const beauty = mChannels[0].pixels.data();
        Array<float, HeapAllocator, std::int64_t> const alpha =
            alphaInFileRows(mAlphaPlane.data(), beauty, width, Bucket(Pixel(x0, y0), Pixel(x1, y1)));

        // Step 3: channels and their slices: every slice but the alpha's (and scaled splats')
        // addresses the bitmaps in place.
        Imf::FrameBuffer slices;
        auto const add = [&](std::string const& name, Imf::Slice const& slice) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
            slices.insert(name, slice);
        };
        std::uintptr_t const alphaBase =
            reinterpret_cast<std::uintptr_t>(alpha.data()) -
            (std::uintptr_t(y0) * std::uintptr_t(windowWidth) + std::uintptr_t(x0)) * sizeof(float);
        add("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(alphaBase), sizeof(float),
                            sizeof(float) * std::size_t(windowWidth)));
        add(WEIGHTS_CHANNEL_NAME, reversedLaneSlice(beauty + std::int64_t(y0) * width, width, 3, y0, y1));
        for (int lane = 0; lane < 3 && mSplattingEnabled; ++lane) {
            add(std::string(SPLATTING_CHANNEL_NAME) + LANE_LETTERS[lane],
                reversedLaneSlice(splats.firstRow, width, lane, y0, y1));
        }
        std::vector<std::string> const prefixes = exrChannelPrefixes(mChannels);
        for (int c = 0; c < mChannels.size(); ++c) {
            for (int lane = 0; lane < 3; ++lane) {
                std::string const name =
                    c == 0 ? std::string(LANE_LETTERS[lane]) : prefixes[std::size_t(c)] + LANE_LETTERS[lane];
                add(name,
                    reversedLaneSlice(mChannels[c].pixels.data() + std::int64_t(y0) * width, width, lane, y0, y1));
            }
        }

        Imf::OutputFile file(stream, header, Detail::exrThreadCount());
        file.setFrameBuffer(slices);
        file.writePixels(y1 - y0);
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
    Bucket const window(band.start, band.end == Pixel::ZERO ? mImageSize : band.end);
    // No worker adds while the band is encoded and cleared: a sample lands in this dump or the next.
    std::lock_guard<AccumulationGate> const exclusive(mAccumulationGate);
    if (!dumpExr(out, record, window)) {
        return false;
    }
    clearFb(window, true);
    return true;
}

} // namespace Tessra
