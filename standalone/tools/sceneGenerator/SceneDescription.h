#pragma once

#include <string>

namespace Tessra::SceneGenerator {

// The names under which the bundled scene's files are written and packed.
namespace Files {
inline constexpr char const* SCENE = "export.scn";
inline constexpr char const* LIBRARY = "export.mtl";
inline constexpr char const* SETTINGS = "export.conf";
inline constexpr char const* FLOOR = "geometry/floor.tgeo";
inline constexpr char const* KNOT = "geometry/knot.tgeo";
inline constexpr char const* VASE = "geometry/vase.tgeo";
inline constexpr char const* PEBBLE = "geometry/pebble.tgeo";
inline constexpr char const* LAMP = "geometry/lamp.tgeo";
inline constexpr char const* TILES = "textures/tiles.png";
inline constexpr char const* SKY = "textures/sky.hdr";
inline constexpr char const* LAMP_PROFILE = "profiles/lamp.ies";
} // namespace Files

// The scene file: its configuration file and material library, the environment, the camera and
// one geometry group per mesh file, the pebbles placed many times with three materials.
std::string sceneXml();

// The material library: the floor texture as a map definition, and diffuse, glossy, refractive,
// layered and emissive (IES-shaped) native materials.
std::string materialLibraryXml();

// The scene's configuration file: the image size and the pass limit of the benchmark render.
std::string benchmarkSettings();

// A configuration for quick runs of the bundled scene (tests): a tiny image and two passes.
std::string shortSettings();

} // namespace Tessra::SceneGenerator
