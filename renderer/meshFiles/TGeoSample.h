#pragma once

#include "base/common/Allocators.h"
#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "renderer/meshFiles/MeshSnapshot.h"
#include "renderer/meshFiles/TGeoFaceList.h"
#include "renderer/structs/Pos.h"

namespace Tessra::Io::Detail {

// One snapshot of a mesh as the TGeo writer collects it: keeps everything the mesh specifies.
// Normals are kept as positions, since the views of the snapshot interface are views of positions.
class TGeoSample final : public Abstract::MeshSnapshot {
public:
    MeshVariable specifyVertices(int count) override;
    MeshVariable specifyNormals(int count) override;
    // Only a channel that does not exist yet can be specified; channels skipped over exist without
    // coordinates. For an existing channel nothing changes and the view is empty.
    MeshVariable specifyMapCoords(int channel, int count) override;
    void specifyTriangle(Io::Triangle const& face) override;

    MeshVariable getVertices() override;
    MeshVariable getNormals() override;
    MeshVariable getMapCoords(int channel) override;
    int getMapChannelCount() const override { return mChannels.size(); }

    Stack<Pos> const& vertices() const { return mVertices; }
    Stack<Pos> const& normals() const { return mNormals; }
    Stack<Pos> const& channel(int index) const { return mChannels[index]; }
    TGeoFaceList const& faces() const { return mFaces; }

private:
    Stack<Pos> mVertices;
    Stack<Pos> mNormals;
    Array<Stack<Pos>> mChannels;
    TGeoFaceList mFaces;
};

} // namespace Tessra::Io::Detail
