/*
 * Decides how a later snapshot is stored relative to the first one. chooseRecord compares counts
 * first, then faces, and only for an unchanged topology tests whether adding the stored
 * differences gives back every coordinate exactly. The tests use the same differenceOf and
 * mapIndicesOf as the writer, so what is compared is what gets written; a change to either
 * function affects both sides.
 */
#include "renderer/meshFiles/TGeoRecordChoice.h"

#include <bit>
#include <cstdint>

namespace Tessra::Io::Detail {

namespace {

bool sameCounts(TGeoSample const& first, TGeoSample const& current) {
    if (first.vertices().size() != current.vertices().size() || first.normals().size() != current.normals().size() ||
        first.getMapChannelCount() != current.getMapChannelCount() || first.faces().size() != current.faces().size()) {
        return false;
    }
    for (int c = 0; c < first.getMapChannelCount(); ++c) {
        if (first.channel(c).size() != current.channel(c).size()) {
            return false;
        }
    }
    return true;
}

// The triples a face record holds: the motion samples, or the inline triple of a static face.
bool sameIndices(MeshIndexTriple const& a, MeshIndexTriple const& b) {
    auto const same = [](IndexTriplet const& x, IndexTriplet const& y) {
        return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
    };
    if (a.sampleCount() != b.sampleCount()) {
        return false;
    }
    if (a.isStatic()) {
        return same(a.staticValue(), b.staticValue());
    }
    for (int k = 0; k < a.sampleCount(); ++k) {
        if (!same(a.sample(k), b.sample(k))) {
            return false;
        }
    }
    return true;
}

// Whether the two faces give the same face record.
bool sameFace(Triangle const& a, Triangle const& b, TGeoSample const& sample) {
    if (a.materialId != b.materialId || !sameIndices(a.vertexIndices, b.vertexIndices) ||
        !sameIndices(a.normalIndices, b.normalIndices)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (a.edgeVisible[k] != b.edgeVisible[k]) {
            return false;
        }
    }
    for (int c = 0; c < sample.getMapChannelCount(); ++c) {
        // putFace writes no indices for a channel without coordinates, so a difference there would
        // not show in the file and must not count as a changed face.
        if (sample.channel(c).size() == 0) {
            continue;
        }
        MapIndexTriple const x = mapIndicesOf(a, c);
        MapIndexTriple const y = mapIndicesOf(b, c);
        if (x[0] != y[0] || x[1] != y[1] || x[2] != y[2]) {
            return false;
        }
    }
    return true;
}

// Needs equal face counts, because it indexes both lists by the first one's size. The channel
// sizes of the first snapshot can stand for both for the same reason.
bool sameFaces(TGeoSample const& first, TGeoSample const& current) {
    for (int f = 0; f < first.faces().size(); ++f) {
        if (!sameFace(first.faces()[f], current.faces()[f], first)) {
            return false;
        }
    }
    return true;
}

// Rounding can lose the value: for base 1e8 and value 1 the float difference is -1e8, and adding
// it back gives 0. Comparing bits also tells -0 from +0: base 1 and value -0 give 1 + (-1) = +0,
// which is refused.
bool restoredExactly(float const base, float const value) {
    return std::bit_cast<std::uint32_t>(base + differenceOf(base, value)) == std::bit_cast<std::uint32_t>(value);
}

bool restoredExactly(Stack<Pos> const& base, Stack<Pos> const& values) {
    for (int i = 0; i < base.size(); ++i) {
        if (!restoredExactly(base[i].x, values[i].x) || !restoredExactly(base[i].y, values[i].y) ||
            !restoredExactly(base[i].z, values[i].z)) {
            return false;
        }
    }
    return true;
}

bool restoredExactly(TGeoSample const& first, TGeoSample const& current) {
    if (!restoredExactly(first.vertices(), current.vertices()) || !restoredExactly(first.normals(), current.normals())) {
        return false;
    }
    for (int c = 0; c < first.getMapChannelCount(); ++c) {
        if (!restoredExactly(first.channel(c), current.channel(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

float differenceOf(float const base, float const value) {
    if (std::bit_cast<std::uint32_t>(base) == std::bit_cast<std::uint32_t>(value)) {
        return -0.f;
    }
    return value - base;
}

MapIndexTriple mapIndicesOf(Triangle const& face, int const channel) {
    if (channel < face.mapCoordIndices.size()) {
        return face.mapCoordIndices[channel];
    }
    return MapIndexTriple(Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX);
}

TGeoRecordChoice chooseRecord(TGeoSample const& first, TGeoSample const& current) {
    TGeoRecordChoice choice;
    // The order matters: sameFaces and restoredExactly index both snapshots by the first one's
    // sizes, so they may run only after sameCounts has succeeded.
    choice.topologyChanged = !sameCounts(first, current) || !sameFaces(first, current);
    choice.delta = !choice.topologyChanged && restoredExactly(first, current);
    return choice;
}

} // namespace Tessra::Io::Detail
