#pragma once

#include "renderer/meshFiles/MeshTriangle.h"
#include "renderer/meshFiles/TGeoSample.h"

namespace Tessra::Io::Detail {

// How the TGeo writer stores a snapshot after the first.
struct TGeoRecordChoice {
    // The snapshot does not keep the first one's vertex, normal, channel, per-channel coordinate or
    // face counts, or its faces.
    bool topologyChanged = false;
    // The snapshot is stored as its differences from the first one: the topology is kept and every
    // value comes back bit for bit when a reader adds its difference to the first snapshot's value.
    bool delta = false;
};

TGeoRecordChoice chooseRecord(TGeoSample const& first, TGeoSample const& current);

// The difference the writer stores for a value of a delta snapshot: value - base, but -0 for a
// value that equals its base bit for bit, since base + (-0) gives back every base, -0 included,
// where base + (+0) turns -0 into +0.
float differenceOf(float base, float value);

// The mapping indices a face record holds for channel c: the face's own triple, or no index when
// the face carries fewer triples than there are channels.
MapIndexTriple mapIndicesOf(Triangle const& face, int channel);

} // namespace Tessra::Io::Detail
