#pragma once

#include "base/common/Allocators.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/io/Stream.h"
#include "base/io/Vfs.h"
#include "base/string/String.h"
#include "renderer/meshFiles/MeshFile.h"

#include <cstdint>

namespace Tessra::Io {

namespace Detail {
class TGeoRecordReader;
}

// A mesh in the TGeo format. The header, the snapshot offset table and the section directory are
// read once, at construction (and again after save); every reading operation opens the file anew
// and closes it before it returns. The metadata is read in TGeoMetadata.cpp, snapshots, boxes and
// point clouds in TGeoMeshFile.cpp; save() is the writer, in TGeoMeshFileSave.cpp.
class TGeoMeshFile : public Abstract::MeshFile {
public:
    // One tagged section of a snapshot: offset is the file position of its first data byte.
    struct SectionEntry {
        std::int32_t tag = 0;
        std::int64_t offset = 0;
        std::int64_t size = 0;
    };

    struct AnimationSampleMetadata {
        Stack<SectionEntry> sections;
        // The snapshot's entry of the offset table: where its first section tag stands.
        std::int64_t offset = 0;
    };

    // Never throws for a bad or missing file: isOk() and getErrorDescription() tell.
    TGeoMeshFile(FilePath const& path, SharedPtr<Abstract::VirtualFileSystem const> const& vfs);

    std::int64_t getAnimationTimeStart() const override { return mTimeStart; }
    std::int64_t getTimePerAnimationSnapshot() const override { return mTimePerSnapshot; }
    int getAnimationSnapshotCount() const override { return mSnapshotCount; }
    bool getAnimationSnapshot(int index, Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
    bool getPointCloud(int index, Stack<Pos, HeapAllocator, int>& points, float density) const override;
    String getObjectName() const override { return mObjectName; }
    String getMaterialName() const override { return mMaterialName; }
    float getScale() const override { return mScale; }
    bool hasChangingTopology() const override { return (mChangingTopology & 1u) != 0; }

    bool isOk() const override { return mSnapshotCount >= 1 && mSampleMetadata.size() > 0; }
    bool save(Abstract::Mesh const& mesh) override;
    String getErrorDescription() const override { return mErrorDescription; }

private:
    // Names empty, no snapshots, kind 0, version -1, times 0, scale 1. The error description and
    // the compressed flag stay.
    void clearMetadata();
    // Reads the header, the flag word, the offset table and the section directory; on failure the
    // error description says why.
    bool initializeMetadata();
    // Sets the properties of the header lines; throws for a bad "Compressed: " value.
    void readHeaderText(String const& text);
    // Reads the flag word, the offset table and every snapshot's section list; false with the error
    // description set for a missing table marker, throws for a short read or an impossible offset.
    bool readSectionDirectory(SeekableBinaryInputStream& stream, std::int64_t fileSize);

    // Moves the stream to the first data byte of the snapshot's first section of that tag; false,
    // without moving, when there is none.
    bool seekSection(SeekableBinaryInputStream& stream, int snapshot, int tag) const;
    bool hasSection(int snapshot, int tag) const;
    SectionEntry const* findSection(int snapshot, int tag) const;
    void writeTag(SeekableBinaryOutputStream& stream, int tag) const;
    // Stores the text as the error description and returns false.
    bool error(String const& text);

    bool isSnapshotIndex(int index) const { return index >= 0 && index < mSampleMetadata.size(); }
    // The most data bytes that the section can deliver once inflated.
    std::int64_t payloadLimit(SectionEntry const& section, std::int64_t fileSize) const;
    // Opens the file at the section and hands `read` a reader bounded by the section's payload;
    // returns what `read` returns.
    template <typename Read>
    auto readSection(SectionEntry const& section, Read&& read) const;
    // Reads a snapshot record (full or delta) of snapshot index; throws on every failure.
    void readMeshData(Detail::TGeoRecordReader& reader, int index, Abstract::MeshSnapshot& snapshot) const;
    void readFullRecord(Detail::TGeoRecordReader& reader, Abstract::MeshSnapshot& snapshot) const;
    void readDeltaRecord(Detail::TGeoRecordReader& reader, Abstract::MeshSnapshot& snapshot) const;

    FilePath mPath;
    String mErrorDescription;
    String mObjectName;
    String mMaterialName;
    Stack<AnimationSampleMetadata> mSampleMetadata;
    char mKind = 0;
    std::int32_t mVersion = -1;
    std::uint32_t mChangingTopology = 0;
    std::int32_t mSnapshotCount = 0;
    std::int64_t mTimeStart = 0;
    std::int64_t mTimePerSnapshot = 0;
    float mScale = 1.f;
    bool mCompressed = true;
    SharedPtr<Abstract::VirtualFileSystem const> mVfs;
};

} // namespace Tessra::Io
