#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/io/Stream.h"
#include "base/string/String.h"
#include "renderer/meshFiles/Mesh.h"
#include "renderer/meshFiles/TGeoSample.h"

#include <cstdint>

namespace Tessra::Io::Detail {

// Writes an animated mesh as a TGeo file of kind 'C', version 5, every section compressed.
// Snapshot 0 is stored in full; a later snapshot is stored as its differences from snapshot 0 when
// it keeps snapshot 0's counts (per mapping channel too) and faces and every value comes back
// exactly from the differences, else in full. The changing-topology flag is set when a later
// snapshot does not keep snapshot 0's counts or faces. The snapshot offsets and the flag are
// written as placeholders first and patched at the end.
class TGeoWriter : public Noncopyable {
public:
    // scale: what the mesh answered before anything else was asked of it.
    TGeoWriter(SeekableBinaryOutputStream& file, Abstract::Mesh const& mesh, float scale);

    // Writes the whole file. False when the mesh refuses a snapshot (nothing more is written then);
    // throws Exception when the file cannot be written or the mesh throws.
    bool write();

private:
    String headerText(BoundingBox<Pos> const& box) const;
    void writeOpening(String const& header);
    void writeSnapshot(int index, TGeoSample const& sample);
    void writeBoxSection(TGeoSample const& sample);
    void writeFullRecord(TGeoSample const& sample);
    void writeDeltaRecord(TGeoSample const& sample);
    void writePointCloud(int index);
    void patchTable();

    SeekableBinaryOutputStream& mFile;
    Abstract::Mesh const& mMesh;
    float mScale;
    TGeoSample mFirst;
    Array<std::int64_t> mOffsets;
    std::uint32_t mChangingTopology = 0;
    std::int64_t mFlagPosition = 0;
    std::int64_t mTablePosition = 0;
};

} // namespace Tessra::Io::Detail
