#pragma once

#include "base/common/Array.h"
#include "renderer/meshFiles/MeshSnapshot.h"
#include "standalone/parsers/XmlParserBase.h"

#include <cstdint>
#include <utility>

namespace Tessra {

class IGeometryGroup;

// Receives the first snapshot of a mesh file straight into a geometry group. What the file brings
// is appended after what the group holds, and the file's indices are offset to match, so several
// files can fill one group.
class MeshSnapshot : public Io::Abstract::MeshSnapshot {
public:
    explicit MeshSnapshot(IGeometryGroup& group);

    Io::MeshVariable specifyVertices(int count) override;
    Io::MeshVariable specifyNormals(int count) override;
    Io::MeshVariable specifyMapCoords(int channel, int count) override;
    void specifyTriangle(Io::Triangle const& face) override;

    Io::MeshVariable getVertices() override;
    Io::MeshVariable getNormals() override;
    Io::MeshVariable getMapCoords(int channel) override;
    int getMapChannelCount() const override;

private:
    std::int32_t mapIndexEntry(Io::Triangle const& face, int corner, int channel) const;

    IGeometryGroup& mGroup;
    std::int32_t const mVertexBase;
    std::int32_t const mNormalBase;
    std::int32_t mVertexCount = 0;
    std::int32_t mNormalCount = 0;
    // Per channel of this file: first position in the group's map coordinates and count.
    Array<std::pair<std::int32_t, std::int32_t>> mChannelRanges;
    std::int64_t mNextPrimitiveId = 0;
};

// Loads the first snapshot of the parser's file, read by the core's mesh reader for its
// extension, into the group. Fatal problems: "File does not exist/is not accessible", "Invalid
// format", "Could not load geometry file"; a file with several snapshots warns "number of
// snapshots exceeds one".
void loadGeometryFile(XmlParserBase& parser, IGeometryGroup* group);

} // namespace Tessra
