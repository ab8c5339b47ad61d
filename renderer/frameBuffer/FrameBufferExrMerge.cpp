#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/image/ExrThreads.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/raytracing/bvh/HugePages.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FbExrNames.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

namespace Tessra {

namespace {

constexpr char const* LANE_LETTERS[3] = {"R", "G", "B"};

// The planes of the weight and the alpha; NO_PLANE for values the file does not give.
constexpr int WEIGHT_PLANE = 0;
constexpr int ALPHA_PLANE = 1;
constexpr int NO_PLANE = -1;
// Marks the dumps that this system writes.
constexpr char const* OWN_DUMP_ATTRIBUTE = "tessra.isTessraExr";
// Rows of the merge per task of the high-priority scheduler.
constexpr int MERGE_ROWS_PER_TASK = 8;
// Bounds that keep every pixel's sums finite under the samples and merges still to come: a file
// pixel's weight counts at most 2^32 samples, and a merged pixel's mean times its weight, its alpha
// sum and its splats stay 2^20 times below the largest float. A file that would pass either bound
// anywhere merges nothing.
constexpr double MAX_FILE_WEIGHT = 4294967296.0;
constexpr double MAX_PIXEL_SUM = double(std::numeric_limits<float>::max()) / 1048576.0;

// A file pixel's weight adds samples when it is positive and finite.
bool mergeable(float const weight) noexcept {
    return weight > 0.f && weight <= std::numeric_limits<float>::max();
}

// Lanes 0 to 2 of a value hold finite numbers (x * 0 is 0 only for finite x); lane 3 is not looked at.
bool finiteRgb(__m128 const value) noexcept {
    __m128 const zero = _mm_setzero_ps();
    return (_mm_movemask_ps(_mm_cmpeq_ps(_mm_mul_ps(value, zero), zero)) & 0x7) == 0x7;
}

// The file's values of one row merged into a channel's pixels (means in lanes 0 to 2, weight in
// lane 3), each pixel as one sample of the file's weight with the file's means. Into a pixel
// without weight the file's means and weight are stored as they are, so that a dump merged into an
// empty frame buffer dumps again bit for bit. Weights that are not positive and finite and means
// that are not finite merge nothing.
void mergeChannelRow(Rgb* const pixels, float const* const weights, float const* const red, float const* const green,
                     float const* const blue, int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        float const fileWeight = weights[i];
        __m128 const file = _mm_setr_ps(red[i], green[i], blue[i], 0.f);
        if (!mergeable(fileWeight) || !finiteRgb(file)) {
            continue;
        }
        __m128 const sampleWeight = _mm_set1_ps(fileWeight);
        __m128 const old = _mm_load_ps(&pixels[i].r);
        __m128 const oldWeight = _mm_shuffle_ps(old, old, _MM_SHUFFLE(3, 3, 3, 3));
        if (_mm_cvtss_f32(oldWeight) == 0.f) {
            _mm_store_ps(&pixels[i].r, _mm_blend_ps(file, sampleWeight, 0x8));
            continue;
        }
        __m128 const weight = _mm_add_ps(oldWeight, sampleWeight);
        if (!mergeable(_mm_cvtss_f32(weight))) {
            continue;
        }
        __m128 const sum = _mm_add_ps(_mm_mul_ps(sampleWeight, file), _mm_mul_ps(oldWeight, old));
        _mm_store_ps(&pixels[i].r, _mm_blend_ps(_mm_div_ps(sum, weight), weight, 0x8));
    }
}

// Whether merging a row into a channel keeps its pixels within the bounds: every weight that merges
// is at most MAX_FILE_WEIGHT, and each lane's summed mean times weight at most MAX_PIXEL_SUM.
bool channelRowBounded(Rgb const* const pixels, float const* const weights, float const* const red,
                       float const* const green, float const* const blue, int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        float const fileWeight = weights[i];
        if (!mergeable(fileWeight) || !finiteRgb(_mm_setr_ps(red[i], green[i], blue[i], 0.f))) {
            continue;
        }
        if (fileWeight > MAX_FILE_WEIGHT) {
            return false;
        }
        Rgb const& old = pixels[i];
        double const oldWeight = old.w;
        float const file[3] = {red[i], green[i], blue[i]};
        float const before[3] = {old.r, old.g, old.b};
        for (int lane = 0; lane < 3; ++lane) {
            double const oldSum = oldWeight == 0. ? 0. : double(before[lane]) * oldWeight;
            if (!(std::abs(oldSum + double(file[lane]) * fileWeight) <= MAX_PIXEL_SUM)) {
                return false;
            }
        }
    }
    return true;
}

// Whether a row's alpha sums and splats stay within MAX_PIXEL_SUM after the merge.
bool planesRowBounded(float const* const alphaSums, float const* const weights, float const* const alpha,
                      Rgb const* const splats, float const* const* const fileSplats, int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        if (mergeable(weights[i]) && alpha[i] - alpha[i] == 0.f &&
            !(std::abs(double(alphaSums[i]) + double(weights[i]) * alpha[i]) <= MAX_PIXEL_SUM)) {
            return false;
        }
        if (fileSplats) {
            float const old[3] = {splats[i].r, splats[i].g, splats[i].b};
            for (int lane = 0; lane < 3; ++lane) {
                float const splat = fileSplats[lane][i];
                if (splat - splat == 0.f && !(std::abs(double(old[lane]) + double(splat)) <= MAX_PIXEL_SUM)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Each finite splat of a row adds to the plane, whatever the weight.
void mergeSplats(Rgb* const splats, float const* const red, float const* const green, float const* const blue,
                 int const count) noexcept {
    __m128 const zero = _mm_setzero_ps();
    for (int i = 0; i < count; ++i) {
        __m128 const splat = _mm_setr_ps(red[i], green[i], blue[i], 0.f);
        __m128 const finite = _mm_cmpeq_ps(_mm_mul_ps(splat, zero), zero);
        _mm_store_ps(&splats[i].r, _mm_add_ps(_mm_load_ps(&splats[i].r), _mm_and_ps(splat, finite)));
    }
}

} // namespace

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(Imf::IStream& stream) {
    try {
        Imf::InputFile file(stream, Detail::exrThreadCount());
        Imf::Header const& header = file.header();
        int const width = imageSize.x;
        int const height = imageSize.y;
        IMATH_NAMESPACE::Box2i const display = header.displayWindow();
        IMATH_NAMESPACE::Box2i const window = header.dataWindow();
        if (channels.empty() || display.min.x != 0 || display.min.y != 0 || display.max.x != width - 1 ||
            display.max.y != height - 1) {
            return NULL_OPTIONAL;
        }
        // Only this system's own dumps with their weights merge.
        auto const* const ownDump = header.findTypedAttribute<Imf::IntAttribute>(OWN_DUMP_ATTRIBUTE);
        if (!ownDump || ownDump->value() != 1 || !header.channels().findChannel(WEIGHTS_CHANNEL_NAME)) {
            return NULL_OPTIONAL;
        }
        // The data window comes from outside: it must be a part of the image.
        if (window.min.x < 0 || window.min.y < 0 || window.max.x >= width || window.max.y >= height ||
            window.min.x > window.max.x || window.min.y > window.max.y) {
            return NULL_OPTIONAL;
        }

        ExrStats stats;
        if (auto const* const text = header.findTypedAttribute<Imf::StringAttribute>(DR_METADATA_NAME)) {
            stats = ExrStats::fromString(String(text->value().c_str()));
        }
        Imf::FloatAttribute const* const coefficient =
            splattingEnabled ? header.findTypedAttribute<Imf::FloatAttribute>(SPLATTING_METADATA_NAME) : nullptr;

        // Each value the merge needs is read into a plane of its own over the data window: the
        // weight, the alpha, the three means of every channel whose data the file has, and the
        // splats when they merge. A channel whose file data is absent keeps its pixels.
        Imf::ChannelList const& fileChannels = header.channels();
        std::vector<std::string> const prefixes = exrChannelPrefixes(channels);
        std::vector<std::string> planeNames = {WEIGHTS_CHANNEL_NAME, "A"};
        // The first of each channel's three planes; NO_PLANE without data.
        std::vector<int> channelPlane(std::size_t(channels.size()), NO_PLANE);
        for (int c = 0; c < channels.size(); ++c) {
            std::string const prefix = c == 0 ? std::string() : prefixes[std::size_t(c)];
            bool present = true;
            for (char const* const letter : LANE_LETTERS) {
                present = present && fileChannels.findChannel(prefix + letter) != nullptr;
            }
            if (present) {
                channelPlane[std::size_t(c)] = int(planeNames.size());
                for (char const* const letter : LANE_LETTERS) {
                    planeNames.push_back(prefix + letter);
                }
            }
            if (!present || !header.findTypedAttribute<Imf::IntAttribute>(exrChannelAttributeName(channels[c].name))) {
                stats.channelsMissing = true;
            }
        }
        int const splatPlane = coefficient ? int(planeNames.size()) : NO_PLANE;
        if (coefficient) {
            for (char const* const letter : LANE_LETTERS) {
                planeNames.push_back(std::string(SPLATTING_CHANNEL_NAME) + letter);
            }
        }

        int const windowWidth = window.max.x - window.min.x + 1;
        int const windowHeight = window.max.y - window.min.y + 1;
        std::int64_t const planeSize = std::int64_t(windowWidth) * windowHeight;
        Array<float, HeapAllocator, std::int64_t> values(planeSize * std::int64_t(planeNames.size()));
        // A large image's planes are fresh memory: huge pages spare the readers most of the page
        // faults of their first writes.
        Detail::adviseHugePages(values.data(), sizeof(float) * std::size_t(values.size()));
        std::size_t const rowBytes = sizeof(float) * std::size_t(windowWidth);
        Imf::FrameBuffer slices;
        for (std::size_t p = 0; p < planeNames.size(); ++p) {
            std::uintptr_t const origin = reinterpret_cast<std::uintptr_t>(values.data() + std::int64_t(p) * planeSize) -
                                          std::uintptr_t(window.min.y) * rowBytes -
                                          std::uintptr_t(window.min.x) * sizeof(float);
            // A file channel that is missing reads 0.
            slices.insert(planeNames[p],
                          Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(origin), sizeof(float), rowBytes, 1, 1, 0.0));
        }
        file.setFrameBuffer(slices);
        file.readPixels(window.min.y, window.max.y);

        // Everything is read. Render workers add no samples meanwhile.
        std::lock_guard<AccumulationGate> const gate(accumulationGate);
        auto const plane = [&](int const p, int const fileRow) {
            return values.data() + std::int64_t(p) * planeSize + std::int64_t(fileRow - window.min.y) * windowWidth;
        };
        // A file whose sums would leave the bounds anywhere merges nothing; from here on nothing fails.
        double weightSum = 0.;
        for (int fileRow = window.min.y; fileRow <= window.max.y; ++fileRow) {
            std::int64_t const first = std::int64_t(window.min.y + window.max.y - fileRow) * width + window.min.x;
            float const* const weights = plane(WEIGHT_PLANE, fileRow);
            for (int i = 0; i < windowWidth; ++i) {
                weightSum += mergeable(weights[i]) ? double(weights[i]) : 0.;
            }
            float const* const fileSplats[3] = {
                splatPlane != NO_PLANE ? plane(splatPlane, fileRow) : nullptr,
                splatPlane != NO_PLANE ? plane(splatPlane + 1, fileRow) : nullptr,
                splatPlane != NO_PLANE ? plane(splatPlane + 2, fileRow) : nullptr};
            if (!planesRowBounded(alphaPlane.data() + first, weights, plane(ALPHA_PLANE, fileRow),
                                  splatPlane != NO_PLANE ? splattingPlane.data() + first : nullptr,
                                  splatPlane != NO_PLANE ? fileSplats : nullptr, windowWidth)) {
                return NULL_OPTIONAL;
            }
            for (int c = 0; c < channels.size(); ++c) {
                int const p = channelPlane[std::size_t(c)];
                if (p != NO_PLANE &&
                    !channelRowBounded(channels[c].pixels.data() + first, weights, plane(p, fileRow),
                                       plane(p + 1, fileRow), plane(p + 2, fileRow), windowWidth)) {
                    return NULL_OPTIONAL;
                }
            }
        }
        auto const mergeRow = [&](int const fileRow) {
            std::int64_t const first = std::int64_t(window.min.y + window.max.y - fileRow) * width + window.min.x;
            float const* const weights = plane(WEIGHT_PLANE, fileRow);
            if (splatPlane != NO_PLANE) {
                mergeSplats(splattingPlane.data() + first, plane(splatPlane, fileRow), plane(splatPlane + 1, fileRow),
                            plane(splatPlane + 2, fileRow), windowWidth);
            }
            float const* const alpha = plane(ALPHA_PLANE, fileRow);
            float* const alphaSums = alphaPlane.data() + first;
            for (int i = 0; i < windowWidth; ++i) {
                if (mergeable(weights[i]) && alpha[i] - alpha[i] == 0.f) {
                    alphaSums[i] += weights[i] * alpha[i];
                }
            }
            for (int c = 0; c < channels.size(); ++c) {
                int const p = channelPlane[std::size_t(c)];
                if (p != NO_PLANE) {
                    mergeChannelRow(channels[c].pixels.data() + first, weights, plane(p, fileRow),
                                    plane(p + 1, fileRow), plane(p + 2, fileRow), windowWidth);
                }
            }
        };
        // The bounds above keep the sum below 2^32 per pixel.
        stats.meanWeightCeiling = std::uint64_t(std::ceil(weightSum / double(planeSize)));
        Scheduler* const scheduler = Scheduler::highPriorityInstance();
        if (scheduler && windowHeight > MERGE_ROWS_PER_TASK) {
            asyncParallelFor(window.min.y, window.max.y + 1, MERGE_ROWS_PER_TASK, TASK_PRIORITY_HIGHEST, *scheduler,
                             mergeRow)
                ->wait();
        } else {
            for (int fileRow = window.min.y; fileRow <= window.max.y; ++fileRow) {
                mergeRow(fileRow);
            }
        }
        if (coefficient) {
            splattingCoefficient = coefficient->value();
        }
        return stats;
    } catch (std::exception const&) {
        return NULL_OPTIONAL;
    }
}

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(FilePath const& path) {
    try {
        String::CharArray<char> const name = path.platformStr();
        Imf::StdIFStream file(name.cStr());
        return accumulateFromExr(file);
    } catch (std::exception const&) {
        return NULL_OPTIONAL;
    }
}

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(Stack<unsigned char, HeapAllocator, int> const& in) {
    MyInputStream stream(in);
    return accumulateFromExr(stream);
}

} // namespace Tessra
