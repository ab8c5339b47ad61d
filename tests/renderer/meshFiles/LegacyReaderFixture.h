#pragma once

// A memory file system with one file and readers of the older formats over it, and comparisons of
// what a reader delivered with what a test file holds.

#include "base/common/SharedPtr.h"
#include "renderer/meshFiles/ObjMeshFile.h"
#include "renderer/meshFiles/TBinMeshFile.h"
#include "renderer/meshFiles/TMeshFile.h"
#include "renderer/meshFiles/ZipMeshFile.h"
#include "tests/renderer/meshFiles/LegacyTestFiles.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra::Io::Testing {

enum class LegacyFormat { OBJ, TBIN, TMESH, TZMESH };

inline char const* fileName(LegacyFormat const format) {
    switch (format) {
    case LegacyFormat::OBJ:
        return "mesh.obj";
    case LegacyFormat::TBIN:
        return "mesh.tbin";
    case LegacyFormat::TMESH:
        return "mesh.tmesh";
    case LegacyFormat::TZMESH:
        return "mesh.tzmesh";
    }
    return "";
}

// The reader of the format over a memory file system that holds the bytes under the format's file
// name (no file at all when bytes is null).
inline AutoPtr<Abstract::MeshFile> legacyReader(LegacyFormat const format, std::string const* const bytes) {
    SharedPtr<MemoryVfs> const files = makeSharedPtr<MemoryVfs>();
    if (bytes != nullptr) {
        files->add(fileName(format), *bytes);
    }
    SharedPtr<Abstract::VirtualFileSystem> const vfs = files;
    FilePath const path(String(fileName(format)));
    switch (format) {
    case LegacyFormat::OBJ:
        return makeAutoPtr<ObjMeshFile>(path, vfs);
    case LegacyFormat::TBIN:
        return makeAutoPtr<TBinMeshFile>(path, vfs);
    case LegacyFormat::TMESH:
        return makeAutoPtr<TMeshFile>(path, vfs);
    case LegacyFormat::TZMESH:
        return makeAutoPtr<ZipMeshFile>(path, vfs);
    }
    return nullptr;
}

inline AutoPtr<Abstract::MeshFile> legacyReader(LegacyFormat const format, std::string const& bytes) {
    return legacyReader(format, &bytes);
}

// The file of legacyQuad() in the format.
inline std::string legacyQuadFile(LegacyFormat const format) {
    switch (format) {
    case LegacyFormat::OBJ:
        return objText();
    case LegacyFormat::TBIN:
        return tbinBytes(legacyQuad());
    case LegacyFormat::TMESH:
        return tmeshBytes(legacyQuad());
    case LegacyFormat::TZMESH:
        return zlibCompress(tmeshBytes(legacyQuad()));
    }
    return {};
}

inline void expectPositions(std::vector<Pos> const& actual, std::vector<Vec3> const& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i], Pos(expected[i][0], expected[i][1], expected[i][2])) << "element " << i;
    }
}

inline void expectTriple(IndexTriplet const& actual, IndexTriple const& expected) {
    EXPECT_EQ(actual[0], expected[0]);
    EXPECT_EQ(actual[1], expected[1]);
    EXPECT_EQ(actual[2], expected[2]);
}

inline void expectMapTriple(MapIndexTriple const& actual, MapTriple const& expected) {
    EXPECT_EQ(actual[0], expected[0]);
    EXPECT_EQ(actual[1], expected[1]);
    EXPECT_EQ(actual[2], expected[2]);
}

inline constexpr MapTriple NO_MAP{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// Which edges of a delivered face are visible: those the file's edge bits say, or all of them
// (formats without edge bits).
enum class Edges { FromFile, AllVisible };

// The mesh as a reader delivers it from a file of all its parts: the vertices, normals and
// channel 1, channel 0 without coordinates, and every face with static indices (no indices for
// channel 0), its material and its visible edges.
inline void expectDelivered(RecordingSnapshot const& snapshot, LegacyMesh const& mesh, Edges const edges) {
    expectPositions(snapshot.vertices, mesh.vertices);
    expectPositions(snapshot.normals, mesh.normals);
    ASSERT_EQ(snapshot.channels.size(), 2u);
    EXPECT_TRUE(snapshot.channels[0].empty());
    expectPositions(snapshot.channels[1], mesh.channels[1]);

    ASSERT_EQ(snapshot.faces.size(), mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        Triangle const& face = snapshot.faces[f];
        LegacyFace const& stored = mesh.faces[f];
        EXPECT_TRUE(face.vertexIndices.isStatic());
        EXPECT_TRUE(face.normalIndices.isStatic());
        expectTriple(face.vertexIndices.staticValue(), stored.vertices);
        expectTriple(face.normalIndices.staticValue(), stored.normals);
        ASSERT_EQ(face.mapCoordIndices.size(), 2);
        expectMapTriple(face.mapCoordIndices[0], NO_MAP);
        expectMapTriple(face.mapCoordIndices[1], stored.mapIndices[0]);
        EXPECT_EQ(face.materialId, stored.material);
        for (int k = 0; k < 3; ++k) {
            bool const visible = edges == Edges::AllVisible || (stored.edges >> k & 1) != 0;
            EXPECT_EQ(face.edgeVisible[k], visible) << "face " << f << " edge " << k;
        }
    }
}

} // namespace Tessra::Io::Testing
