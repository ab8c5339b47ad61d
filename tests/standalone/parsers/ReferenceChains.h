#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Tessra::Testing {

// The definitions of a material library (without its "mtlLib" root) in which every entry after
// the first refers to the one before it twice, so that one evaluation of entry n runs 2^(n+1) - 1
// maps or materials. Maps "m0" to "m<last>": a checker, then mixes of the previous map with
// itself; materials "mat0" to "mat<last>": a native material, then layered materials whose base
// and layer are the previous one.
inline std::string doublingMapChain(int const last) {
    std::string text = "<mapDefinition name='m0'><map class='checker'><size>4</size></map></mapDefinition>";
    for (int level = 1; level <= last; ++level) {
        std::string const previous = "<map class='reference'>m" + std::to_string(level - 1) + "</map>";
        text += "<mapDefinition name='m" + std::to_string(level) + "'><map class='mix'><a>" + previous + "</a><b>" +
                previous + "</b><amountB>0.5</amountB><operation>mix</operation></map></mapDefinition>";
    }
    return text;
}

inline std::string doublingMaterialChain(int const last) {
    std::string text = "<materialDefinition name='mat0'><material class='native'/></materialDefinition>";
    for (int level = 1; level <= last; ++level) {
        std::string const previous = "<material class='reference'>mat" + std::to_string(level - 1) + "</material>";
        text += "<materialDefinition name='mat" + std::to_string(level) + "'><material class='Layered'><base>" +
                previous + "</base><layer>" + previous + "<weight>0.5</weight></layer></material></materialDefinition>";
    }
    return text;
}

// The definitions of a material library (without its "mtlLib" root) whose material "deep" nests
// Layered materials as deep as `fanOuts` has entries, the outermost first: each level has a base
// and fanOuts[i] layers of the next level, each layer with a noise weight. The innermost are
// native materials with five noise maps, their opacity among them, so that every Layered material
// composes its entries' opacities. With `byReference` each level below the top is a definition of
// its own ("level<n>" for depth n, the innermost first) that the level above refers to; otherwise
// "deep" holds every level inline.
inline std::string nestedLayeredMaterial(std::vector<int> const& fanOuts, bool const byReference) {
    std::string const noise = "<map class='noise'><type>perlin</type><size>0.3</size></map>";
    std::vector<std::string> levels(fanOuts.size() + 1);
    levels.back() = "<material class='native'><diffuse>0.5 0.4 0.3" + noise + "</diffuse><opacity>0.7" + noise +
                    "</opacity><reflect><color>0.5" + noise + "</color><ior>1.5" + noise + "</ior><glossiness>0.7" +
                    noise + "</glossiness></reflect></material>";
    std::string definitions;
    for (std::size_t level = fanOuts.size(); level-- > 0;) {
        std::string inner = levels[level + 1];
        if (byReference) {
            std::string const name = "level" + std::to_string(level + 1);
            definitions += "<materialDefinition name='" + name + "'>" + inner + "</materialDefinition>";
            inner = "<material class='reference'>" + name + "</material>";
        }
        std::string material = "<material class='Layered'><base>" + inner + "</base>";
        for (int layer = 0; layer < fanOuts[level]; ++layer) {
            material += "<layer><weight>0.3" + noise + "</weight>" + inner + "</layer>";
        }
        levels[level] = material + "</material>";
    }
    return definitions + "<materialDefinition name='deep'>" + levels.front() + "</materialDefinition>";
}

} // namespace Tessra::Testing
