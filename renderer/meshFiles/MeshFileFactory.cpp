/*
 * Maps a file extension to the reader for that format. The tests run in turn and each match
 * returns at once, so the final return is the fallback, and a new format needs its test above it.
 */
#include "renderer/meshFiles/MeshFile.h"

#include "renderer/meshFiles/ObjMeshFile.h"
#include "renderer/meshFiles/TBinMeshFile.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/meshFiles/TMeshFile.h"
#include "renderer/meshFiles/ZipMeshFile.h"

namespace Tessra::Io::Abstract {

AutoPtr<MeshFile> MeshFile::create(FilePath const& path, SharedPtr<VirtualFileSystem> const& vfs) {
    // Lower-casing makes "OBJ" and "obj" pick the same reader.
    String const extension = path.extension().getLowerCase();
    if (extension == String("obj")) {
        return makeAutoPtr<ObjMeshFile>(path, vfs);
    }
    if (extension == String("tbin")) {
        return makeAutoPtr<TBinMeshFile>(path, vfs);
    }
    if (extension == String("tzmesh")) {
        return makeAutoPtr<ZipMeshFile>(path, vfs);
    }
    if (extension == String("tmesh")) {
        return makeAutoPtr<TMeshFile>(path, vfs);
    }
    // "tproxy", "tgeo" and every other name, also one without an extension.
    return makeAutoPtr<TGeoMeshFile>(path, SharedPtr<VirtualFileSystem const>(vfs));
}

} // namespace Tessra::Io::Abstract
