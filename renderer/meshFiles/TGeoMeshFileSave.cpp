/*
 * Writes a mesh to mPath through TGeoWriter and then reads the new file's header and section table
 * back, so the metadata describes what is on disk.
 */
#include "base/common/Exception.h"
#include "base/io/FileOutputStream.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/meshFiles/TGeoWriter.h"

namespace Tessra::Io {

bool TGeoMeshFile::save(Abstract::Mesh const& mesh) {
    float const scale = mesh.getScale();
    clearMetadata();
    mErrorDescription = String();
    try {
        // The stream lives only inside the try block, so it is destroyed before initializeMetadata
        // opens the same path.
        FileOutputStream file(mPath, 0);
        if (!Detail::TGeoWriter(file, mesh, scale).write()) {
            return error("Could not retrieve animation sample.");
        }
        file.flush();
    } catch (Exception const& failure) {
        // The stream's message names the file and the system's reason (a full disk).
        return error(String("Could not write the file. ") + failure.getMessage());
    }
    if (!initializeMetadata()) {
        clearMetadata();
        return error("Error writing the file.");
    }
    return true;
}

} // namespace Tessra::Io
