#pragma once

#include "renderer/scene/displacement/BaseMesh.h"
#include "renderer/scene/displacement/Context.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/displacement/MeshSampling.h"
#include "tests/renderer/scene/displacement/DisplacementFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Tessra::Testing {

// A displacement mesh built from the fixture's group, with its context, for testing single steps.
class MeshRig {
public:
    using Index = unsigned int;

    explicit MeshRig(float const worldLimit = 1.f) : s(worldLimit) {}

    // Builds the base mesh (with one identity instance unless the test added instances).
    void build(bool const severalInstances = false) {
        if (s.group.instances.size() == 0) {
            s.addInstance();
        }
        manager.emplace(s.settings, s.scene.camera, s.scheduler);
        context.emplace(*manager, AffineTm::IDENTITY, mesh, s.group, severalInstances, s.runState);
        Displacement::copyBaseMeshToDisplacementMesh(*context);
    }

    Displacement::HalfEdge<Index>& halfEdge(Index const index) { return mesh.halfEdges[index]; }
    Displacement::Face<Index>& face(Index const index) { return mesh.faces[index]; }

    // The position of a mesh vertex.
    Pos position(Index const vertex) const {
        return Displacement::positionAt(s.group.vertices, mesh.vertices[vertex].position, 0.5f);
    }

    // The positions of the face's corners, starting at its half-edge.
    std::vector<Pos> corners(Index const faceIndex) {
        std::vector<Pos> result;
        Index h = mesh.faces[faceIndex].halfEdge;
        for (int k = 0; k < 3; ++k) {
            result.push_back(position(mesh.halfEdges[h].vertex));
            h = mesh.halfEdges[h].next;
        }
        return result;
    }

    // Whether the face's corners are the given points in this cyclic order.
    bool isTriangle(Index const faceIndex, std::vector<Pos> const& expected) {
        std::vector<Pos> const actual = corners(faceIndex);
        for (int shift = 0; shift < 3; ++shift) {
            bool same = true;
            for (int k = 0; k < 3; ++k) {
                same = same && length(actual[(k + shift) % 3] - expected[k]) < 1e-5f;
            }
            if (same) {
                return true;
            }
        }
        return false;
    }

    // Every face is a cycle of three along next and prev, every twin pair runs in opposite
    // directions between the same vertices.
    void expectConsistent() {
        for (std::uint64_t f = 0; f < mesh.faces.size(); ++f) {
            Index h = mesh.faces[f].halfEdge;
            for (int k = 0; k < 3; ++k) {
                auto const& edge = mesh.halfEdges[h];
                EXPECT_EQ(edge.face, Index(f));
                EXPECT_EQ(mesh.halfEdges[edge.next].prev, h);
                h = edge.next;
            }
            EXPECT_EQ(h, mesh.faces[f].halfEdge) << "face " << f << " is no triangle";
        }
        for (std::uint64_t i = 0; i < mesh.halfEdges.size(); ++i) {
            auto const& edge = mesh.halfEdges[i];
            if (edge.twin == Displacement::NONE<Index>) {
                continue;
            }
            auto const& twin = mesh.halfEdges[edge.twin];
            EXPECT_EQ(twin.twin, Index(i));
            EXPECT_EQ(twin.vertex, mesh.halfEdges[edge.next].vertex);
            EXPECT_EQ(edge.vertex, mesh.halfEdges[twin.next].vertex);
        }
    }

    DisplacementSession s;
    std::optional<DisplacementManager> manager;
    Displacement::Mesh<Index> mesh;
    std::optional<Displacement::Context<Index>> context;
};

} // namespace Tessra::Testing
