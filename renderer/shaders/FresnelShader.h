#pragma once

namespace Tessra {

class XmlWriterNode;

// The reflectance of a dielectric boundary for the cosine of the angle of incidence: the mean of
// the s- and p-polarised Fresnel reflectances. A host's Fresnel map blends two inputs by it.
class FresnelShader {
public:
    // 1 under total internal reflection.
    float eval(float cosine) const;

    // Writes the shader as a "Fresnel" map with its index of refraction into `node`.
    void exportMap(XmlWriterNode& node) const;

    // The relative index of refraction.
    float ior = 1.5f;
};

} // namespace Tessra
