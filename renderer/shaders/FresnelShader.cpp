/*
 * Computes the unpolarised reflectance of a dielectric boundary from a cosine and writes the
 * shader's one parameter to XML.
 */
#include "renderer/shaders/FresnelShader.h"

#include "base/xml/XmlWriterNode.h"

#include <cmath>

namespace Tessra {

float FresnelShader::eval(float const cosine) const {
    float const n = ior;
    float const inverse = 1.f / n;
    // By Snell's law, k is the squared cosine of the refracted angle. With ior 1.5 at normal
    // incidence, the result is 0.04.
    float const k = 1.f - inverse * inverse * (1.f - cosine * cosine);
    if (k <= 0.f) {
        return 1.f;
    }
    float const s = std::sqrt(k);
    float const rs = (cosine - n * s) / (cosine + n * s);
    float const rp = (s - n * cosine) / (n * cosine + s);
    return (rs * rs + rp * rp) * 0.5f;
}

void FresnelShader::exportMap(XmlWriterNode& node) const {
    node.addAttribute("class", "Fresnel");
    node.addChild("ior", ior);
}

} // namespace Tessra
