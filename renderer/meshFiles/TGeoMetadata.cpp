/*
 * Reads what is needed to find the parts of a TGeo file without loading geometry: the kind byte,
 * the header text and, for kind 'C', the table of snapshot offsets with the sections behind each
 * offset. initializeMetadata drives the work: readHeaderText fills the fields from the text, and
 * their snapshot count sizes mSampleMetadata, which readSectionDirectory then fills. Lengths,
 * counts and offsets are checked against the file size before they are used. Failures end as a
 * false result with the reason in mErrorDescription.
 */
#include "base/common/Array.h"
#include "base/string/ToStr.h"
#include "renderer/meshFiles/TGeoFormat.h"
#include "renderer/meshFiles/TGeoMeshFile.h"

#include <cmath>
#include <limits>
#include <new>

namespace Tessra::Io {

namespace {

// The short-read error of the streams; also raised for counts or offsets that the file cannot hold.
Exception truncatedFile() {
    return Exception("Could not load object from the stream.");
}

template <typename T>
T readValue(BinaryInputStream& stream) {
    T value{};
    stream >> value;
    return value;
}

String trimmed(String text) {
    text.trim();
    return text;
}

// A decimal integer after blanks; 0 when none can be read.
template <typename T>
T parseInteger(String const& text) {
    T value = 0;
    return fromStr(text, value) ? value : T(0);
}

float parseFloat(String const& text) {
    float value = 0.f;
    return fromStr(text, value) ? value : 0.f;
}

// The double truncated toward zero, held to the range of int64.
std::int64_t truncateToInt64(double const value) {
    // As a double this literal rounds up to 2^63, one more than int64 can hold. The test with >=
    // therefore also catches 2^63 itself, whose conversion would be undefined.
    constexpr double LIMIT = 9223372036854775807.0;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= LIMIT) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -LIMIT) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return std::int64_t(value);
}

// Measures by seeking to the end, then puts the read position back so that the caller can go on
// parsing where it was.
std::int64_t streamSize(SeekableBinaryInputStream& stream) {
    std::int64_t const position = stream.tellg();
    stream.seekg(0, SeekOrigin::End);
    std::int64_t const size = stream.tellg();
    stream.seekg(position, SeekOrigin::Begin);
    return size;
}

} // namespace

TGeoMeshFile::TGeoMeshFile(FilePath const& path, SharedPtr<Abstract::VirtualFileSystem const> const& vfs)
    : mPath(path), mVfs(vfs) {
    clearMetadata();
    // A file that cannot be read leaves a usable object with default metadata. clearMetadata does
    // not touch mErrorDescription, so the reason for the failure stays available.
    if (!initializeMetadata()) {
        clearMetadata();
    }
}

// Header lines that are absent leave their fields as set here, so this has to run before
// initializeMetadata. The version -1 makes a file without a version line count as older than any
// numbered one.
void TGeoMeshFile::clearMetadata() {
    mObjectName = String();
    mMaterialName = String();
    mSampleMetadata.dealloc();
    mChangingTopology = 0;
    mKind = 0;
    mVersion = -1;
    mSnapshotCount = 0;
    mTimeStart = 0;
    mTimePerSnapshot = 0;
    mScale = 1.f;
}

bool TGeoMeshFile::error(String const& text) {
    mErrorDescription = text;
    return false;
}

// Expects freshly cleared metadata. Stream exceptions and failed allocations are turned into a
// false result here and release the sample table, while other failures may leave fields partly
// filled, which is why both callers in the document clear them afterwards.
bool TGeoMeshFile::initializeMetadata() {
    mErrorDescription = String();
    if (!mVfs->fileExists(mPath)) {
        return error("File does not exist!");
    }
    try {
        AutoPtr<SeekableBinaryInputStream> const stream = mVfs->openForReading(mPath);
        char kind = 0;
        if (stream->read(&kind, 1) != 1 || (kind != TGeo::KIND_CURRENT && kind != TGeo::KIND_SINGLE_SNAPSHOT)) {
            return error("Not a Tessra proxy file.");
        }
        std::int32_t const headerLength = readValue<std::int32_t>(*stream);
        if (headerLength < 0) {
            return error("Not a Tessra proxy file.");
        }
        mKind = kind;
        std::int64_t const fileSize = streamSize(*stream);
        // Checked before the allocation, so a damaged length cannot ask for up to 2 GB. With 500
        // bytes left in the file, a length of 501 is already refused.
        if (headerLength > fileSize - stream->tellg()) {
            throw truncatedFile();
        }
        // One extra char holds the terminating zero, which the file does not store. The 64-bit
        // index type keeps the addition from overflowing at the largest length.
        Array<char, HeapAllocator, std::int64_t> header(std::int64_t(headerLength) + 1);
        readRequired(*stream, header.data(), headerLength);
        header[headerLength] = 0;
        readHeaderText(String(header.data()));

        // Every snapshot takes at least one byte of a kind 'B' file and a table entry of a kind 'C'
        // file, so a count the file cannot hold is a truncated file.
        std::int64_t const bytesPerSnapshot = mKind == TGeo::KIND_CURRENT ? 8 : 1;
        // A negative count gives an empty table. For kind 'C', 800 bytes left after the header
        // allow at most 100 snapshots.
        std::int32_t const count = mSnapshotCount > 0 ? mSnapshotCount : 0;
        if (count > (fileSize - stream->tellg()) / bytesPerSnapshot) {
            throw truncatedFile();
        }
        mSampleMetadata.setSize(count);
        for (AnimationSampleMetadata& sample : mSampleMetadata) {
            sample.sections.clear();
            sample.offset = 0;
        }
        if (mKind == TGeo::KIND_SINGLE_SNAPSHOT) {
            // This kind has no section table, so the mesh data is taken to start right after the
            // header. The entry's size is 0 because no size field was read.
            if (count > 0) {
                mSampleMetadata[0].sections.push({TGeo::MESH_SECTION_TAG, stream->tellg(), 0});
            }
            return true;
        }
        return readSectionDirectory(*stream, fileSize);
    } catch (Exception const& e) {
        mSampleMetadata.dealloc();
        return error(String("Error while reading the file. ") + e.getMessage());
    } catch (std::bad_alloc const&) {
        mSampleMetadata.dealloc();
        return error("Error while reading the file. Out of memory.");
    }
}

// Matches each line by its leading tag and ignores lines with no known tag. When a tag occurs
// twice the last one wins, and the two sample count tags, like the three period tags, set the same
// field. Unreadable numbers become 0, but an unknown compression setting throws, which
// initializeMetadata reports as a read error.
void TGeoMeshFile::readHeaderText(String const& text) {
    String const versionTag(TGeo::VERSION_TAG);
    String const materialTag(TGeo::MATERIAL_NAME_TAG);
    String const objectTag(TGeo::OBJECT_NAME_TAG);
    String const samplesCountTag(TGeo::ANIMATION_SAMPLES_COUNT_TAG);
    String const snapshotCountTag(TGeo::ANIMATION_SNAPSHOT_COUNT_TAG);
    String const timeStartTag(TGeo::ANIMATION_TIME_START_TAG);
    String const ticksTag(TGeo::TICKS_PER_ANIMATION_SAMPLE_TAG);
    String const samplePeriodTag(TGeo::TIME_PER_ANIMATION_SAMPLE_TAG);
    String const snapshotPeriodTag(TGeo::TIME_PER_ANIMATION_SNAPSHOT_TAG);
    String const scaleTag(TGeo::SCALE_TAG);
    String const compressedTag(TGeo::COMPRESSED_TAG);

    bool countGiven = false;
    for (String const& line : text.explode("\n")) {
        auto const value = [&line](String const& tag) { return trimmed(line.getSubstr(tag.length())); };
        if (line.startsWith(materialTag)) {
            mMaterialName = value(materialTag);
        } else if (line.startsWith(objectTag)) {
            mObjectName = value(objectTag);
        } else if (line.startsWith(samplesCountTag)) {
            mSnapshotCount = parseInteger<std::int32_t>(value(samplesCountTag));
            countGiven = true;
        } else if (line.startsWith(snapshotCountTag)) {
            mSnapshotCount = parseInteger<std::int32_t>(value(snapshotCountTag));
            countGiven = true;
        } else if (line.startsWith(timeStartTag)) {
            std::int64_t const stored = parseInteger<long long>(value(timeStartTag));
            // Older files store the start in another unit.
            mTimeStart = mVersion <= 2 ? truncateToInt64(double(stored) / TGeo::MICROSECONDS_PER_SECOND / TGeo::TICKS_PER_SECOND)
                                       : stored;
        } else if (line.startsWith(ticksTag)) {
            std::int64_t const ticks = parseInteger<long long>(value(ticksTag));
            mTimePerSnapshot = truncateToInt64(double(ticks) / TGeo::TICKS_PER_SECOND * TGeo::MICROSECONDS_PER_SECOND);
        } else if (line.startsWith(samplePeriodTag)) {
            mTimePerSnapshot = parseInteger<long long>(value(samplePeriodTag));
        } else if (line.startsWith(snapshotPeriodTag)) {
            mTimePerSnapshot = parseInteger<long long>(value(snapshotPeriodTag));
        } else if (line.startsWith(versionTag)) {
            // The start time branch looks at mVersion, so this line has to come before the start
            // time in the header, as headerText writes it.
            mVersion = parseInteger<std::int32_t>(value(versionTag));
        } else if (line.startsWith(scaleTag)) {
            mScale = parseFloat(value(scaleTag));
        } else if (line.startsWith(compressedTag)) {
            String const setting = value(compressedTag);
            String const lower = setting.getLowerCase();
            if (lower == String("true")) {
                mCompressed = true;
            } else if (lower == String("false")) {
                mCompressed = false;
            } else {
                throw Exception(String("Invalid 'Compressed' property value: ") + setting);
            }
        }
    }
    if (!countGiven) {
        mSnapshotCount = 1;
    }
}

// Expects the stream right after the header text and mSampleMetadata already sized to the snapshot
// count, since the number of table entries comes from there. The whole table is read before the
// first seek, as the section walk moves the stream away from it.
bool TGeoMeshFile::readSectionDirectory(SeekableBinaryInputStream& stream, std::int64_t const fileSize) {
    if (mVersion >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG) {
        mChangingTopology = readValue<std::uint32_t>(stream);
    }
    if (readValue<std::uint32_t>(stream) != TGeo::TABLE_START_MARKER) {
        return error("Invalid header, missing animation table.");
    }
    for (AnimationSampleMetadata& sample : mSampleMetadata) {
        sample.offset = readValue<std::int64_t>(stream);
    }
    if (readValue<std::uint32_t>(stream) != TGeo::TABLE_END_MARKER) {
        return error("Invalid header, corrupted animation table.");
    }
    // Each listed section stands on at least its tag and size fields; snapshots that share their
    // sections cannot list more than the file holds.
    std::int64_t sectionsLeft = fileSize / TGeo::SECTION_HEADER_SIZE;
    for (AnimationSampleMetadata& sample : mSampleMetadata) {
        if (sample.offset < 0 || sample.offset > fileSize) {
            throw truncatedFile();
        }
        stream.seekg(sample.offset, SeekOrigin::Begin);
        for (;;) {
            std::int32_t const tag = readValue<std::int32_t>(stream);
            if (tag == TGeo::END_OF_SNAPSHOT_MARKER) {
                break;
            }
            std::int64_t const size = readValue<std::int64_t>(stream);
            std::int64_t const offset = stream.tellg();
            // Comparing with the bytes left avoids the overflow that offset + size could give for
            // a huge size. The budget runs down across all snapshots, not per snapshot.
            if (size < 0 || size > fileSize - offset || --sectionsLeft < 0) {
                throw truncatedFile();
            }
            sample.sections.push({tag, offset, size});
            // Skips the data without unpacking it. A tag at 100 has its size field at 104 and its
            // data at 112; with a size of 50 the next tag is read at 162.
            stream.seekg(offset + size, SeekOrigin::Begin);
        }
    }
    return true;
}

} // namespace Tessra::Io
