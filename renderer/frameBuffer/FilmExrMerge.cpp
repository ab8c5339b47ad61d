#include "renderer/frameBuffer/FilmExrMerge.h"

#include "base/image/ExrThreads.h"
#include "base/string/ToStr.h"
#include "base/system/HugePages.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/frameBuffer/ExrMergeRows.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/frameBuffer/Film.h"
#include "renderer/frameBuffer/FrameLayout.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace Tessra {

namespace {

using ExrMergeRows::ChannelRow;
using ExrMergeRows::RowCheck;

constexpr char const* LANE_LETTERS[3] = {"R", "G", "B"};

// The planes of the weight and the alpha; NO_PLANE for values the file does not give.
constexpr int WEIGHT_PLANE = 0;
constexpr int ALPHA_PLANE = 1;
constexpr int NO_PLANE = -1;
// Marks the dumps that this system writes.
constexpr char const* OWN_DUMP_ATTRIBUTE = "tessra.isTessraExr";
// Rows of the merge per task of the high-priority scheduler.
constexpr int MERGE_ROWS_PER_TASK = 8;
// The most light paths one dump may say its splats come from: whole numbers up to it are exact in
// the double attribute.
constexpr double MAX_DUMP_PATHS = 9007199254740992.0;

FilmMerge refused(String const& reason) {
    return FilmMerge(reason, Detail::ExpectedErrorTag());
}

// Which file channel each plane read holds: the weight, the alpha, the three means of every channel
// whose data the file has, and the splats when they merge.
struct PlaneLayout {
    std::vector<std::string> names;
    // The first of channel c's three planes; NO_PLANE when the file lacks its data.
    std::vector<int> channelPlane;
    int splatPlane = NO_PLANE;
    // The file lacks the data or the attribute of at least one channel.
    bool channelsMissing = false;
};

// The planes read from a file, each over its data window, in file rows.
struct FilePlanes {
    IMATH_NAMESPACE::Box2i window;
    int width = 0;
    std::int64_t planeSize = 0;
    Array<float, HeapAllocator, std::int64_t> values;

    float const* at(int const plane, int const fileRow) const {
        return values.data() + std::int64_t(plane) * planeSize + std::int64_t(fileRow - window.min.y) * width;
    }
};

// A file row's place in the film: the index of its first pixel (rows run the other way).
std::int64_t firstPixel(Film::HeldPlanes const& film, FilePlanes const& planes, int const fileRow) {
    IMATH_NAMESPACE::Box2i const& window = planes.window;
    return std::int64_t(window.min.y + window.max.y - fileRow) * film.size.x + window.min.x;
}

// Channel c's values in a file row; the beauty's carry the alpha.
ChannelRow channelRow(FilePlanes const& planes, int const plane, int const c, int const fileRow) {
    return ChannelRow{planes.at(plane, fileRow), planes.at(plane + 1, fileRow), planes.at(plane + 2, fileRow),
                      c == 0 ? planes.at(ALPHA_PLANE, fileRow) : nullptr};
}

// The three splat lanes of a file row; the layout must have splats.
std::array<float const*, 3> splatRow(FilePlanes const& planes, PlaneLayout const& layout, int const fileRow) {
    return {planes.at(layout.splatPlane, fileRow), planes.at(layout.splatPlane + 1, fileRow),
            planes.at(layout.splatPlane + 2, fileRow)};
}

// Step 1: the windows and the marks of the file, before anything is read. Empty when they fit.
String headerRefusal(FrameLayout const& frame, Imf::Header const& header) {
    int const width = frame.imageSize().x;
    int const height = frame.imageSize().y;
    if (frame.channelCount() == 0) {
        return "the frame buffer has no channels";
    }
    IMATH_NAMESPACE::Box2i const display = header.displayWindow();
    if (display.min.x != 0 || display.min.y != 0 || display.max.x != width - 1 || display.max.y != height - 1) {
        return String("its image size is not this frame's ") + toStr(width) + " x " + toStr(height);
    }
    // Only this system's own dumps with their weights merge.
    auto const* const ownDump = header.findTypedAttribute<Imf::IntAttribute>(OWN_DUMP_ATTRIBUTE);
    if (!ownDump || ownDump->value() != 1 || !header.channels().findChannel(WEIGHTS_CHANNEL_NAME)) {
        return "it is no frame-buffer dump (its mark or its weights are missing)";
    }
    // The data window comes from outside: it must be a part of the image.
    IMATH_NAMESPACE::Box2i const window = header.dataWindow();
    if (window.min.x < 0 || window.min.y < 0 || window.max.x >= width || window.max.y >= height ||
        window.min.x > window.max.x || window.min.y > window.max.y) {
        return "its data window is not a part of the image";
    }
    return String();
}

// Step 2, looked at only when both sides splat: the light paths the file's splats come from. A
// renderer's coefficient is the image's pixel count over its paths, or 0 before the first, and a
// path count is a whole number: any other value refuses the file. `paths` is set when the file
// gives a count, or a coefficient above 0 that stands for one (a dump of an older version).
String splatPathsRefusal(FrameLayout const& frame, Imf::Header const& header, Optional<std::int64_t>& paths) {
    if (!frame.splatting()) {
        return String();
    }
    double const pixels = double(frame.imageSize().x) * double(frame.imageSize().y);
    auto const* const coefficient = header.findTypedAttribute<Imf::FloatAttribute>(SPLATTING_METADATA_NAME);
    if (coefficient && !(coefficient->value() >= 0.f && double(coefficient->value()) <= pixels)) {
        return String("its splatting coefficient ") + toStr(coefficient->value()) + " is none of this frame's (0 to " +
               toStr(std::int64_t(pixels)) + ")";
    }
    if (auto const* const count = header.findTypedAttribute<Imf::DoubleAttribute>(SPLATTING_PATHS_NAME)) {
        double const value = count->value();
        if (!(value >= 0. && value <= MAX_DUMP_PATHS && std::floor(value) == value)) {
            return String("its light-path count ") + toStr(value) + " is no whole number from 0 to 2^53";
        }
        paths = std::int64_t(value);
    } else if (coefficient && coefficient->value() > 0.f) {
        double const standsFor = std::round(pixels / double(coefficient->value()));
        if (!(standsFor <= MAX_DUMP_PATHS)) {
            return String("its splatting coefficient ") + toStr(coefficient->value()) +
                   " stands for more than 2^53 light paths";
        }
        paths = std::int64_t(standsFor);
    }
    return String();
}

// Step 3: the planes to read, by the names the dump gives this frame buffer's channels.
PlaneLayout planeLayout(FrameLayout const& frame, Imf::Header const& header, bool const splats) {
    Imf::ChannelList const& fileChannels = header.channels();
    std::vector<std::string> const prefixes = exrChannelPrefixes(frame);
    PlaneLayout layout;
    layout.names = {WEIGHTS_CHANNEL_NAME, "A"};
    layout.channelPlane.assign(std::size_t(frame.channelCount()), NO_PLANE);
    for (int c = 0; c < frame.channelCount(); ++c) {
        std::string const prefix = c == 0 ? std::string() : prefixes[std::size_t(c)];
        bool present = true;
        for (char const* const letter : LANE_LETTERS) {
            present = present && fileChannels.findChannel(prefix + letter) != nullptr;
        }
        if (present) {
            layout.channelPlane[std::size_t(c)] = int(layout.names.size());
            for (char const* const letter : LANE_LETTERS) {
                layout.names.push_back(prefix + letter);
            }
        }
        if (!present ||
            !header.findTypedAttribute<Imf::IntAttribute>(exrChannelAttributeName(frame.channel(c).name))) {
            layout.channelsMissing = true;
        }
    }
    if (splats) {
        layout.splatPlane = int(layout.names.size());
        for (char const* const letter : LANE_LETTERS) {
            layout.names.push_back(std::string(SPLATTING_CHANNEL_NAME) + letter);
        }
    }
    return layout;
}

// Step 4: every plane of the layout read over the data window; a file channel that is missing
// reads 0.
FilePlanes readPlanes(Imf::InputFile& file, PlaneLayout const& layout) {
    FilePlanes planes;
    planes.window = file.header().dataWindow();
    IMATH_NAMESPACE::Box2i const& window = planes.window;
    planes.width = window.max.x - window.min.x + 1;
    planes.planeSize = std::int64_t(planes.width) * (window.max.y - window.min.y + 1);
    planes.values = Array<float, HeapAllocator, std::int64_t>(planes.planeSize * std::int64_t(layout.names.size()));
    // A large image's planes are fresh memory: huge pages spare the readers most of the page
    // faults of their first writes.
    Detail::adviseHugePages(planes.values.data(), sizeof(float) * std::size_t(planes.values.size()));
    std::size_t const rowBytes = sizeof(float) * std::size_t(planes.width);
    Imf::FrameBuffer slices;
    for (std::size_t p = 0; p < layout.names.size(); ++p) {
        std::uintptr_t const origin =
            reinterpret_cast<std::uintptr_t>(planes.values.data() + std::int64_t(p) * planes.planeSize) -
            std::uintptr_t(window.min.y) * rowBytes - std::uintptr_t(window.min.x) * sizeof(float);
        slices.insert(layout.names[p],
                      Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(origin), sizeof(float), rowBytes, 1, 1, 0.0));
    }
    file.setFrameBuffer(slices);
    file.readPixels(window.min.y, window.max.y);
    return planes;
}

// The words of a refusal by a row check; `channel` names the channel whose row failed it.
String rowCheckRefusal(RowCheck const check, String const& channel) {
    switch (check) {
    case RowCheck::WEIGHT:
        return "a pixel's weight counts more than 2^32 samples";
    case RowCheck::SUMS:
        return String("the sums of channel '") + channel + "' would leave the float range";
    case RowCheck::ALPHA:
        return "an alpha lies outside 0 to 1";
    case RowCheck::SPLATS:
        return "the splats would leave the float range";
    case RowCheck::NEGATIVE:
        return String("channel '") + channel + "' holds a negative value, which none of its squares can give";
    case RowCheck::PASSED:
        break;
    }
    return String();
}

// Step 5, under the gate: every row against the bounds, and the rows' path counts against theirs.
// A file that would leave them anywhere merges nothing; from here on nothing fails. Empty when the
// file can merge.
String boundsRefusal(FrameLayout const& frame, Film::HeldPlanes const& film, FilePlanes const& planes,
                     PlaneLayout const& layout, std::int64_t const paths) {
    for (int fileRow = planes.window.min.y; fileRow <= planes.window.max.y; ++fileRow) {
        std::int64_t const first = firstPixel(film, planes, fileRow);
        float const* const weights = planes.at(WEIGHT_PLANE, fileRow);
        if (layout.splatPlane != NO_PLANE) {
            RowCheck const check = ExrMergeRows::checkSplatRow(film.splats + first,
                                                               splatRow(planes, layout, fileRow).data(), planes.width);
            if (check != RowCheck::PASSED) {
                return rowCheckRefusal(check, String());
            }
        }
        for (int c = 0; c < frame.channelCount(); ++c) {
            int const plane = layout.channelPlane[std::size_t(c)];
            if (plane == NO_PLANE) {
                continue;
            }
            FrameLayout::Channel const& channel = frame.channel(c);
            RowCheck const check =
                ExrMergeRows::checkChannelRow(film.channels[c].pixels.data() + first, film.alphaSums + first, weights,
                                              channelRow(planes, plane, c, fileRow), planes.width, channel.ofSquares);
            if (check != RowCheck::PASSED) {
                return rowCheckRefusal(check, channel.name);
            }
        }
    }
    if (layout.splatPlane != NO_PLANE && !film.paths.canMerge(planes.window.min.y, planes.window.max.y + 1, paths)) {
        return "its light paths would take a row's count beyond 2^62";
    }
    return String();
}

// Step 6: the rows merged, in tasks of the high-priority scheduler when there are several.
void mergePlanes(Film::HeldPlanes const& film, FilePlanes const& planes, PlaneLayout const& layout) {
    auto const mergeRow = [&](int const fileRow) {
        std::int64_t const first = firstPixel(film, planes, fileRow);
        if (layout.splatPlane != NO_PLANE) {
            ExrMergeRows::mergeSplatRow(film.splats + first, splatRow(planes, layout, fileRow).data(), planes.width);
        }
        for (int c = 0; c < film.channels.size(); ++c) {
            int const plane = layout.channelPlane[std::size_t(c)];
            if (plane != NO_PLANE) {
                ExrMergeRows::mergeChannelRow(film.channels[c].pixels.data() + first, film.alphaSums + first,
                                              planes.at(WEIGHT_PLANE, fileRow), channelRow(planes, plane, c, fileRow),
                                              planes.width);
            }
        }
    };
    IMATH_NAMESPACE::Box2i const& window = planes.window;
    Scheduler* const scheduler = Scheduler::highPriorityInstance();
    if (scheduler && window.max.y - window.min.y + 1 > MERGE_ROWS_PER_TASK) {
        asyncParallelFor(window.min.y, window.max.y + 1, MERGE_ROWS_PER_TASK, TASK_PRIORITY_HIGHEST, *scheduler,
                         mergeRow)
            ->wait();
    } else {
        for (int fileRow = window.min.y; fileRow <= window.max.y; ++fileRow) {
            mergeRow(fileRow);
        }
    }
}

// Step 7: what the file added. The mean over the window of the weights of the beauty pixels that
// merged, rounded up (the bounds keep each below 2^32), and the splats' paths when a splat merged.
void countMerged(FilePlanes const& planes, PlaneLayout const& layout, std::int64_t const paths, FbExrStats& stats) {
    double weightSum = 0.;
    bool splatMerged = false;
    int const beauty = layout.channelPlane[0];
    for (int fileRow = planes.window.min.y; fileRow <= planes.window.max.y; ++fileRow) {
        if (beauty != NO_PLANE) {
            weightSum += ExrMergeRows::mergedWeight(planes.at(WEIGHT_PLANE, fileRow),
                                                    channelRow(planes, beauty, 0, fileRow), planes.width);
        }
        splatMerged = splatMerged || (layout.splatPlane != NO_PLANE &&
                                      ExrMergeRows::anyFinite(splatRow(planes, layout, fileRow).data(), planes.width));
    }
    stats.meanWeightCeiling = std::uint64_t(std::ceil(weightSum / double(planes.planeSize)));
    stats.splatPaths = splatMerged ? std::uint64_t(paths) : 0;
}

} // namespace

FilmMerge mergeFilmDump(Imf::IStream& stream, Film& film) {
    try {
        SharedPtr<FrameLayout const> const layoutRead = film.currentLayout();
        FrameLayout const& frame = *layoutRead;
        Imf::InputFile file(stream, Detail::exrThreadCount());
        Imf::Header const& header = file.header();
        if (String const refusal = headerRefusal(frame, header); !refusal.isEmpty()) {
            return refused(refusal);
        }
        Optional<std::int64_t> paths;
        if (String const refusal = splatPathsRefusal(frame, header, paths); !refusal.isEmpty()) {
            return refused(refusal);
        }
        FbExrStats stats;
        if (auto const* const text = header.findTypedAttribute<Imf::StringAttribute>(DR_METADATA_NAME)) {
            stats = FbExrStats::fromString(String(text->value().c_str()));
        }
        // Splats without paths to weigh them by stay out.
        std::int64_t const splatPaths = paths.valueOr(0);
        PlaneLayout const layout = planeLayout(frame, header, splatPaths > 0);
        stats.channelsMissing = layout.channelsMissing;
        FilePlanes const planes = readPlanes(file, layout);

        // Everything is read. Render workers add no samples meanwhile.
        return film.changeHeld([&](Film::HeldPlanes const& held) {
            if (held.layout != layoutRead) {
                return refused("the frame was set up anew while it was read");
            }
            if (!film.allocated()) {
                return refused("the frame buffer holds no pixels");
            }
            if (String const refusal = boundsRefusal(frame, held, planes, layout, splatPaths); !refusal.isEmpty()) {
                return refused(refusal);
            }
            mergePlanes(held, planes, layout);
            countMerged(planes, layout, splatPaths, stats);
            if (stats.splatPaths != 0) {
                held.paths.merge(planes.window.min.y, planes.window.max.y + 1, splatPaths);
            }
            return FilmMerge(stats);
        });
    } catch (std::bad_alloc const&) {
        return refused("there is no memory to read it");
    } catch (std::exception const&) {
        return refused("it cannot be read as an EXR file");
    }
}

} // namespace Tessra
