#pragma once

#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/support/RenderPriority.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace Tessra::Testing {

// A closed grey box from -1 to 1 (albedo 0.7, its walls facing inwards) lit by a square panel under
// its ceiling, seen from just inside its front wall: a scene file and its two meshes, quick to load
// and to render with every engine.
inline constexpr char const* GREY_BOX_MESH =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nvt 0 0 0\n"
    "vn 0 0 1\nvn 0 0 -1\nvn 0 1 0\nvn -1 0 0\nvn 0 -1 0\nvn 1 0 0\nusemtl 0\n"
    "f 1/1/1 2/1/1 3/1/1\nf 1/1/1 3/1/1 4/1/1\nf 5/1/2 8/1/2 7/1/2\nf 5/1/2 7/1/2 6/1/2\nf 1/1/3 5/1/3 6/1/3\n"
    "f 1/1/3 6/1/3 2/1/3\nf 2/1/4 6/1/4 7/1/4\nf 2/1/4 7/1/4 3/1/4\nf 3/1/5 7/1/5 8/1/5\nf 3/1/5 8/1/5 4/1/5\n"
    "f 4/1/6 8/1/6 5/1/6\nf 4/1/6 5/1/6 1/1/6\n";
inline constexpr char const* GREY_BOX_LIGHT_MESH =
    "v -0.3 -0.3 0.95\nv 0.3 -0.3 0.95\nv 0.3 0.3 0.95\nv -0.3 0.3 0.95\nvt 0 0 0\n"
    "vn 0 0 -1\nusemtl 0\nf 1/1/1 3/1/1 2/1/1\nf 1/1/1 4/1/1 3/1/1\n";
// Where the box and its light stand: the meshes as they are.
inline constexpr char const* GREY_BOX_TRANSFORM = "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>";

// Writes "box.obj", "light.obj" and the scene file `sceneName` into the folder.
inline void writeGreyBox(std::filesystem::path const& folder, std::string const& sceneName) {
    std::ofstream(folder / "box.obj") << GREY_BOX_MESH;
    std::ofstream(folder / "light.obj") << GREY_BOX_LIGHT_MESH;
    std::ofstream(folder / sceneName)
        << "<scene><camera class='perspective'><origin>0 -0.95 0</origin><target>0 0 0</target>"
           "<roll>0 0 1</roll></camera><geometryGroup><object class='file'>box.obj</object><instance>"
        << GREY_BOX_TRANSFORM
        << "<material class='native'><diffuse>0.7</diffuse></material></instance></geometryGroup>"
           "<geometryGroup><object class='file'>light.obj</object><instance>"
        << GREY_BOX_TRANSFORM
        << "<material class='native'><diffuse>0</diffuse><emission><color>12</color></emission>"
           "</material></instance></geometryGroup></scene>";
}

// The grey box whose walls read the 2 x 2 texture "tex.tga" beside it, with a normals element and a
// material library, rendered small by the settings the scene reads ("small.conf": 24 x 16 pixels, one
// pass, the path tracer, at the normal priority): "box.scn", its meshes, texture, library and
// settings in the folder. A run of it writes an element image beside its output, and its export
// copies a file into its assets.
inline void writeTexturedGreyBox(std::filesystem::path const& folder) {
    std::ofstream(folder / "box.obj") << GREY_BOX_MESH;
    std::ofstream(folder / "light.obj") << GREY_BOX_LIGHT_MESH;
    writeBytes((folder / "tex.tga").string(),
               greyTga(2, 2, [](int const x, int const y) { return 90 + 60 * x + 30 * y; }));
    std::ofstream(folder / "box.scn")
        << "<scene><confFile>small.conf</confFile><camera class='perspective'><origin>0 -0.95 0</origin>"
           "<target>0 0 0</target><roll>0 0 1</roll></camera><mtlLib>lib.mtl</mtlLib>"
           "<renderElement class='normals' instanceName='normals'>Geometry</renderElement>"
           "<geometryGroup><object class='file'>box.obj</object><instance>"
        << GREY_BOX_TRANSFORM
        << "<material class='native'><diffuse><map class='texture'><image>tex.tga</image></map>"
           "</diffuse></material></instance></geometryGroup><geometryGroup>"
           "<object class='file'>light.obj</object><instance>"
        << GREY_BOX_TRANSFORM
        << "<material class='native'><diffuse>0</diffuse><emission><color>12</color>"
           "</emission></material></instance></geometryGroup></scene>";
    std::ofstream(folder / "lib.mtl")
        << "<mtlLib><materialDefinition name='spare'><material class='native'><diffuse>0.5</diffuse>"
           "</material></materialDefinition></mtlLib>";
    std::ofstream(folder / "small.conf")
        << "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
           "int shading.primarySolver = 0\n"
        << NORMAL_PRIORITY;
}

} // namespace Tessra::Testing
