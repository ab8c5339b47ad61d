/*
 * Collects a mesh snapshot in memory: the specify methods make room and return views through which
 * the caller fills in the data, and the get methods return views of what is stored.
 */
#include "renderer/meshFiles/TGeoSample.h"

#include <limits>

namespace Tessra::Io::Detail {

namespace {

// A count below 1 leaves the stored items as they are and returns an empty view.
MeshVariable resized(Stack<Pos>& items, int const count) {
    if (count < 1) {
        return {};
    }
    items.setSize(count);
    return MeshVariable::over(items.data(), count);
}

MeshVariable viewOf(Stack<Pos>& items) {
    return MeshVariable::over(items.data(), items.size());
}

} // namespace

MeshVariable TGeoSample::specifyVertices(int const count) {
    return resized(mVertices, count);
}

MeshVariable TGeoSample::specifyNormals(int const count) {
    return resized(mNormals, count);
}

MeshVariable TGeoSample::specifyMapCoords(int const channel, int const count) {
    // Negative channels are refused by the first test, and the largest int because channel + 1
    // would overflow. If only channel 0 exists, specifying channel 3 also creates channels 1 and
    // 2, both empty.
    if (channel < mChannels.size() || channel == std::numeric_limits<int>::max()) {
        return {};
    }
    mChannels.resize(channel + 1);
    return resized(mChannels[channel], count);
}

void TGeoSample::specifyTriangle(Io::Triangle const& face) {
    mFaces.push(face);
}

MeshVariable TGeoSample::getVertices() {
    return viewOf(mVertices);
}

MeshVariable TGeoSample::getNormals() {
    return viewOf(mNormals);
}

MeshVariable TGeoSample::getMapCoords(int const channel) {
    if (channel < 0 || channel >= mChannels.size()) {
        return {};
    }
    return viewOf(mChannels[channel]);
}

} // namespace Tessra::Io::Detail
