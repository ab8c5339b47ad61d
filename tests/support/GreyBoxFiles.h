#pragma once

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

// Writes "box.obj", "light.obj" and the scene file `sceneName` into the folder.
inline void writeGreyBox(std::filesystem::path const& folder, std::string const& sceneName) {
    std::string const identity = "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>";
    std::ofstream(folder / "box.obj") << GREY_BOX_MESH;
    std::ofstream(folder / "light.obj") << GREY_BOX_LIGHT_MESH;
    std::ofstream(folder / sceneName)
        << "<scene><camera class='perspective'><origin>0 -0.95 0</origin><target>0 0 0</target>"
           "<roll>0 0 1</roll></camera><geometryGroup><object class='file'>box.obj</object><instance>"
        << identity
        << "<material class='native'><diffuse>0.7</diffuse></material></instance></geometryGroup>"
           "<geometryGroup><object class='file'>light.obj</object><instance>"
        << identity
        << "<material class='native'><diffuse>0</diffuse><emission><color>12</color></emission>"
           "</material></instance></geometryGroup></scene>";
}

} // namespace Tessra::Testing
