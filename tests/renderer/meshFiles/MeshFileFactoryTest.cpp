/*
 * Checks that Abstract::MeshFile::create() chooses the reader class from the path and that the
 * reader then works on the file system it was given. The choice is tested over an empty MemoryVfs,
 * so it can rest on nothing but the path. A second test adds files and reads through the created
 * readers, including one whose content does not suit its extension.
 */
#include "renderer/meshFiles/MeshFile.h"

#include "renderer/meshFiles/ObjMeshFile.h"
#include "renderer/meshFiles/TBinMeshFile.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/meshFiles/TMeshFile.h"
#include "renderer/meshFiles/ZipMeshFile.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace Tessra::Io {
namespace {

using namespace Testing;

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing. Classes derived
// from T match as well.
template <typename T>
bool isA(Abstract::MeshFile const& file) {
    return dynamic_cast<T const*>(&file) != nullptr;
}

TEST(MeshFileFactoryTest, PicksTheReaderByExtension) {
    struct Case {
        char const* path;
        std::function<bool(Abstract::MeshFile const&)> expected;
        char const* reader;
    };
    // Upper and lower case are alike, and only the last extension counts, so "model.obj.bak" is no
    // OBJ file. Dots in folder names do not count, with either slash as separator, and ".obj" is a
    // name without extension. Whatever matches no other reader goes to TGeo.
    Case const cases[] = {
        {"Model.OBJ", isA<ObjMeshFile>, "OBJ"},
        {"scenes/model.obj", isA<ObjMeshFile>, "OBJ"},
        {"model.TZMESH", isA<ZipMeshFile>, "zipped TMesh"},
        {"model.tbin", isA<TBinMeshFile>, "TBin"},
        {"model.tmesh", isA<TMeshFile>, "TMesh"},
        {"model.tgeo", isA<TGeoMeshFile>, "TGeo"},
        {"model.TPROXY", isA<TGeoMeshFile>, "TGeo"},
        {"model", isA<TGeoMeshFile>, "TGeo"},
        {"meshes.old/model", isA<TGeoMeshFile>, "TGeo"},
        {"meshes.obj\\model", isA<TGeoMeshFile>, "TGeo"},
        {".obj", isA<TGeoMeshFile>, "TGeo"},
        {"model.obj.bak", isA<TGeoMeshFile>, "TGeo"},
    };
    SharedPtr<Abstract::VirtualFileSystem> const vfs(makeSharedPtr<MemoryVfs>());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        AutoPtr<Abstract::MeshFile> const file = Abstract::MeshFile::create(FilePath(String(c.path)), vfs);
        ASSERT_TRUE(file);
        EXPECT_TRUE(c.expected(*file)) << "expected the " << c.reader << " reader";
    }
}

TEST(MeshFileFactoryTest, CreatedReadersReadThroughTheGivenFileSystem) {
    SharedPtr<MemoryVfs> const vfs = makeSharedPtr<MemoryVfs>();
    vfs->add("mesh.tgeo", oneTriangleFile());
    // Valid OBJ text under an extension that is not recognised: the content is not examined for
    // the choice, so the TGeo reader gets it and refuses it.
    vfs->add("wavefront.foo", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
    SharedPtr<Abstract::VirtualFileSystem> const shared(vfs);

    AutoPtr<Abstract::MeshFile> const tgeo = Abstract::MeshFile::create(FilePath(String("mesh.tgeo")), shared);
    ASSERT_TRUE(tgeo->isOk());
    RecordingSnapshot snapshot;
    EXPECT_TRUE(tgeo->getAnimationSnapshot(0, snapshot));
    EXPECT_EQ(snapshot.faces.size(), 1u);

    AutoPtr<Abstract::MeshFile> const wavefront = Abstract::MeshFile::create(FilePath(String("wavefront.foo")), shared);
    EXPECT_FALSE(wavefront->isOk());
    EXPECT_EQ(wavefront->getErrorDescription(), String("Not a Tessra proxy file."));

    AutoPtr<Abstract::MeshFile> const missing = Abstract::MeshFile::create(FilePath(String("missing.tgeo")), shared);
    // Unlike the older formats, whose readers stay ok without a file, this one reports the missing
    // file.
    EXPECT_FALSE(missing->isOk());
    EXPECT_EQ(missing->getErrorDescription(), String("File does not exist!"));
}

} // namespace
} // namespace Tessra::Io
