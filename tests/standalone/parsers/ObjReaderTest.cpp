/*
 * Feeds short OBJ texts to loadObjFile and checks the geometry, the warnings and the fatal message
 * that come out. Each test builds an ObjRun and passes it to readObj, which parses the text as the
 * in-memory file mesh.obj and leaves its results in that object. Index numbers in the OBJ text
 * start at 1, while the expected indices in the group start at 0. A run can be reused for a second
 * file, in which case the geometry accumulates in the same group.
 */
#include "standalone/parsers/ObjReader.h"

#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/standalone/parsers/RecordingGroup.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

using Testing::RecordingGroup;
using Testing::RecordingLogger;

constexpr char const* HEADER = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 2\nvt 0.25 0.5\nvt 1 1\nusemtl 2\n";

// Outcome of one or more readObj calls. The error stays empty until a load throws, and a later
// successful load doesn't clear it.
struct ObjRun {
    RecordingGroup group;
    RecordingLogger logger;
    std::string error;
};

void readObj(ObjRun& run, std::string const& text) {
    // The path given to the parser and the name in the virtual file system must agree, or the load
    // fails before any line is parsed.
    XmlParserBase parser(String("OBJ"), FilePath(String("mesh.obj")), &run.logger,
                         Io::Testing::vfsWithFile("mesh.obj", text));
    // Catching here keeps the group and the log available for checks after a fatal error. An
    // exception of another type passes through to the test framework.
    try {
        loadObjFile(parser, &run.group);
    } catch (Exception const& error) {
        run.error = error.what();
    }
}

TEST(ObjReaderTest, CoordinatesFacesAndMaterials) {
    ObjRun run;
    // The comment, the part name and the blank line at the end must be skipped silently, which the
    // empty log at the end of the test confirms.
    readObj(run, std::string(HEADER) + "f 1/1/1 2/2/1 4/2/1 3/1/1\nf 1//1 2//1 3//1\n# note\ng part\n\n");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.group.normals.size(), 1);
    // The file gives the normal as (0, 0, 2), so a z of 1 shows that normals are brought to unit
    // length while loading.
    EXPECT_FLOAT_EQ(run.group.normals[0].z, 1.f);
    ASSERT_EQ(run.group.mapCoords.size(), 2);
    EXPECT_FLOAT_EQ(run.group.mapCoords[0].x, 0.25f);
    EXPECT_FLOAT_EQ(run.group.mapCoords[0].y, 0.5f);
    // A vt line with two numbers leaves the third coordinate at 0.
    EXPECT_FLOAT_EQ(run.group.mapCoords[0].z, 0.f);
    // The quad gives corners 1, 2, 3 and 1, 3, 4; the vertex-and-normal face one triangle.
    ASSERT_EQ(run.group.triangles.size(), 3u);
    // The quad names vertices 1, 2, 4, 3, so its fan around the first corner is 1, 2, 4 and 1, 4,
    // 3, or {0, 1, 3} and {0, 3, 2} counted from 0. The last entry is the separate triangle.
    std::array<std::int32_t, 3> const expectedVertices[] = {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Testing::asArray(run.group.triangles[k].vertexIndices.staticValue()), expectedVertices[k]) << k;
        EXPECT_EQ(run.group.triangles[k].materialId, 2);
    }
    // The quad's second corner, 2/2/1, names map coordinate 2, hence index 1. The 1//1 form names
    // none, and its corners fall back to 0.
    EXPECT_EQ(run.group.triangles[0].mapIndexBase[1], 1);
    EXPECT_EQ(run.group.triangles[2].mapIndexBase[2], 0);
    // One map-coordinate index per coordinate, naming it.
    ASSERT_EQ(run.group.mapCoordIndices.size(), 2);
    EXPECT_EQ(run.group.mapCoordIndices[1], 1);
    EXPECT_TRUE(run.logger.lines().empty());
}

TEST(ObjReaderTest, FatalProblemsNameLineAndWholeLine) {
    // The message is looked for as a part of the error text, so most rows leave out the line
    // number; the rows that include it also pin the quoted source line.
    struct Case {
        std::string body;
        std::string message;
    };
    // Corners without a normal are refused, as are index 0 and negative indices. With one normal
    // and two map coordinates in the header, 1//2 and 1/3/1 each point one past the end; the
    // latter is reported as a vertex index. In the second animated row the corners have five and
    // four numbers.
    Case const cases[] = {
        {"v 1 2\n", "(line 1): Illegal coordinates definition\nWhole line: v 1 2"},
        {"vx 1 2 3\n", "Unknown coordinate type"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n",
         "(line 5): You must select a material with 'usemtl' before declaring any faces\nWhole line: f 1//1 2//1 3//1"},
        {std::string(HEADER) + "f 1 2 3\n", "Invalid face declaration"},
        {std::string(HEADER) + "f 1/1 2/1 3/1\n", "Invalid face declaration"},
        {std::string(HEADER) + "f 0//1 2//1 3//1\n", "Invalid vertex index"},
        {std::string(HEADER) + "f -1//1 2//1 3//1\n", "Invalid vertex index"},
        {std::string(HEADER) + "f 1//2 2//1 3//1\n", "Invalid normal index"},
        {std::string(HEADER) + "f 1/3/1 2/1/1 3/1/1\n", "Invalid vertex index"},
        {std::string(HEADER) + "a 0 1/1/1/1\n", "Invalid animated face declaration"},
        {std::string(HEADER) + "a 1 1/2/1/1/1 2/3/1/1\n", "Invalid animated face declaration"},
        {"usemtl -3\n", "Negative material indices are not allowed in 'usemtl'"},
    };
    for (Case const& test : cases) {
        ObjRun run;
        readObj(run, test.body);
        // Each fatal error has to carry the file name and a line number, whatever its cause.
        EXPECT_NE(run.error.find("Fatal error in OBJ file: 'mesh.obj' (line"), std::string::npos) << test.body;
        EXPECT_NE(run.error.find(test.message), std::string::npos) << run.error;
    }
}

TEST(ObjReaderTest, WarningsAndIgnoredLines) {
    ObjRun run;
    readObj(run, "mtllib a.mtl\n mtllib a.mtl\n v 1 2 3\nl 1 2\nusemtl stone\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n"
                 "f 1//1 2//1 3//1\n USEMTL 4\nf 1//1 2//1 3//1\n");
    ASSERT_EQ(run.error, "");
    std::vector<std::string> const expected = {
        "Warning in OBJ file: 'mesh.obj' (line 1): mtllib line ignored, you must set path to MTL in the SCN file\n"
        "Whole line: mtllib a.mtl",
        "Warning in OBJ file: 'mesh.obj' (line 2): Unrecognized line\nWhole line:  mtllib a.mtl",
        "Warning in OBJ file: 'mesh.obj' (line 3): Unrecognized line\nWhole line:  v 1 2 3",
        "Warning in OBJ file: 'mesh.obj' (line 4): Unrecognized line\nWhole line: l 1 2",
        "Warning in OBJ file: 'mesh.obj' (line 5): Incorrect usemtl declaration - Only numerical indices are "
        "allowed in OBJ files.\nWhole line: usemtl stone",
    };
    // Comparing the whole list also checks the order and that the later lines add no warning.
    EXPECT_EQ(run.logger.lines(), expected);
    ASSERT_EQ(run.group.triangles.size(), 2u);
    // The unusable name in 'usemtl stone' still counts as a selection, of material 0; otherwise
    // the first face would be a fatal error.
    EXPECT_EQ(run.group.triangles[0].materialId, 0);
    EXPECT_EQ(run.group.triangles[1].materialId, 4);
    // A file without map coordinates ends with one, (0, 0, 0), and its index.
    ASSERT_EQ(run.group.mapCoords.size(), 1);
    ASSERT_EQ(run.group.mapCoordIndices.size(), 1);
    EXPECT_EQ(run.group.mapCoordIndices[0], 0);
}

// Vertices that are not finite are kept, with one warning for the file however many there are.
TEST(ObjReaderTest, NonFiniteVerticesAreKeptWithOneWarning) {
    ObjRun run;
    readObj(run, "usemtl 0\nv 0 0 0\nv nan 0 0\nv 0 inf 0\nvn 0 0 1\nf 1//1 2//1 3//1\n");
    ASSERT_EQ(run.error, "");
    std::vector<std::string> const expected = {
        "Warning in OBJ file: 'mesh.obj' (line 3): A vertex is not finite: the triangles that use it render "
        "nothing\nWhole line: v nan 0 0",
    };
    EXPECT_EQ(run.logger.lines(), expected);
    EXPECT_EQ(run.group.vertices.size(), 3);
    EXPECT_EQ(run.group.triangles.size(), 1u);
}

TEST(ObjReaderTest, DegenerateAndAnimatedFaces) {
    ObjRun run;
    // The added vertex is number 5, and vertices 1, 2 and 5 lie on the x axis, so the plain face
    // has no area and is dropped without an error. The animated face is the one triangle left.
    readObj(run, std::string(HEADER) + "v 2 0 0\nf 1//1 2//1 5//1\na 1 1/2/1/1/1 2/3/2/1/1 4/4/1/1/1\n");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.group.triangles.size(), 1u);
    TriangleData const& animated = run.group.triangles[0];
    ASSERT_EQ(animated.vertexIndices.sampleCount(), 2);
    ASSERT_EQ(animated.normalIndices.sampleCount(), 2);
    // Each animated corner starts with one vertex number per sample: 1/2, 2/3 and 4/4 give
    // vertices 1, 2, 4 in the first sample and 2, 3, 4 in the second. The middle number is the map
    // coordinate, shared by both samples.
    EXPECT_EQ(Testing::asArray(animated.vertexIndices.sample(0)), (std::array<std::int32_t, 3>{0, 1, 3}));
    EXPECT_EQ(Testing::asArray(animated.vertexIndices.sample(1)), (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(Testing::asArray(animated.mapIndexBase), (std::array<std::int32_t, 3>{0, 1, 0}));
}

TEST(ObjReaderTest, SecondFileInOneGroupOffsetsItsIndices) {
    ObjRun run;
    readObj(run, std::string(HEADER) + "f 1/1/1 2/2/1 3/1/1\n");
    readObj(run, std::string(HEADER) + "f 1/1/1 2/2/1 3/1/1\n");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.group.triangles.size(), 2u);
    // The first file left four vertices and one normal in the group, so vertex 1 of the second
    // file becomes index 4 and its normal 1 becomes index 1.
    EXPECT_EQ(Testing::asArray(run.group.triangles[1].vertexIndices.staticValue()), (std::array<std::int32_t, 3>{4, 5, 6}));
    EXPECT_EQ(Testing::asArray(run.group.triangles[1].normalIndices.staticValue()), (std::array<std::int32_t, 3>{1, 1, 1}));
    StaticArray<std::int32_t, 3> const bases = run.group.triangles[1].mapIndexBase;
    ASSERT_EQ(run.group.mapCoordIndices.size(), 4);
    // Map coordinates are reached through the index list: the base picks an entry, and the entry
    // names the coordinate. The first file's two coordinates move the second file's to 2 and 3.
    EXPECT_EQ(run.group.mapCoordIndices[bases[0]], 2);
    EXPECT_EQ(run.group.mapCoordIndices[bases[1]], 3);
}

} // namespace
} // namespace Tessra
