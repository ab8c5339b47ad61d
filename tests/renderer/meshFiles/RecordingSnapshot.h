#pragma once

#include "renderer/meshFiles/MeshSnapshot.h"

#include <array>
#include <new>
#include <vector>

namespace Tessra::Io::Testing {

// A snapshot receiver that keeps everything in standard containers and records the counts it was
// asked for, so tests can see what a reader delivered and what it asked to allocate.
class RecordingSnapshot : public Abstract::MeshSnapshot {
public:
    MeshVariable specifyVertices(int const count) override {
        requestedCounts.push_back(count);
        return sized(vertices, count);
    }

    MeshVariable specifyNormals(int const count) override {
        requestedCounts.push_back(count);
        return sized(normals, count);
    }

    MeshVariable specifyMapCoords(int const channel, int const count) override {
        requestedCounts.push_back(count);
        if (channel >= int(channels.size())) {
            channels.resize(std::size_t(channel) + 1);
        }
        return sized(channels[std::size_t(channel)], count);
    }

    void specifyTriangle(Io::Triangle const& face) override { faces.push_back(face); }

    MeshVariable getVertices() override { return MeshVariable::over(vertices.data(), int(vertices.size())); }
    MeshVariable getNormals() override { return MeshVariable::over(normals.data(), int(normals.size())); }
    MeshVariable getMapCoords(int const channel) override {
        if (channel < 0 || channel >= int(channels.size())) {
            return {};
        }
        std::vector<Pos>& coordinates = channels[std::size_t(channel)];
        return MeshVariable::over(coordinates.data(), int(coordinates.size()));
    }
    int getMapChannelCount() const override { return int(channels.size()); }

    std::vector<Pos> vertices;
    std::vector<Pos> normals;
    std::vector<std::vector<Pos>> channels;
    std::vector<Io::Triangle> faces;
    std::vector<int> requestedCounts;

private:
    static MeshVariable sized(std::vector<Pos>& items, int const count) {
        items.assign(count > 0 ? std::size_t(count) : 0, Pos());
        return MeshVariable::over(items.data(), count);
    }
};

// A receiver whose memory runs out at the first array it is asked for.
class ExhaustedSnapshot : public RecordingSnapshot {
public:
    MeshVariable specifyVertices(int) override { throw std::bad_alloc(); }
};

} // namespace Tessra::Io::Testing
