#pragma once

namespace Tessra {

class FileWriter;
class GeometryGroup;

// A geometry group as Wavefront OBJ text: its vertices, normals and mapping coordinates (numbers
// in the export float text), then one face per static triangle with its material's "usemtl" line.
// Faces take their texture index from mapping channel `mapChannel`; a group without mapping
// indices, or with fewer channels than that (mapChannelsOf), writes "v//n" faces. Returns false
// when it did so for a group that has faces. Animated triangles, spheres and fractal volumes write
// no face; any other primitive throws Exception.
bool writeObjText(GeometryGroup const& group, int mapChannel, FileWriter& writer);

} // namespace Tessra
