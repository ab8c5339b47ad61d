#pragma once

#include "base/common/Object.h"
#include "renderer/meshFiles/MeshTriangle.h"
#include "renderer/meshFiles/MeshVariable.h"

namespace Tessra::Io::Abstract {

// The receiver into which a mesh delivers one snapshot: vertices, normals and mapping channels
// first, then the faces that index them.
class MeshSnapshot : public Polymorphic {
public:
    // Sizes the vertex array for count positions and returns the view over it; for a count below 1
    // the empty view is enough.
    virtual MeshVariable specifyVertices(int count) = 0;
    virtual MeshVariable specifyNormals(int count) = 0;
    // Creates the channel with count coordinates; the channel count becomes at least channel + 1.
    virtual MeshVariable specifyMapCoords(int channel, int count) = 0;
    // Adds a copy of the face.
    virtual void specifyTriangle(Io::Triangle const& face) = 0;

    // Views over what was specified before; empty when there is nothing.
    virtual MeshVariable getVertices() = 0;
    virtual MeshVariable getNormals() = 0;
    virtual MeshVariable getMapCoords(int channel) = 0;
    virtual int getMapChannelCount() const = 0;
};

} // namespace Tessra::Io::Abstract
