#pragma once

#include <string>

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

} // namespace Tessra::Testing
