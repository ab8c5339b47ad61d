#include "renderer/renderers/VcmRecords.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The smallest direction density the survival factor divides by.
constexpr float MIN_PDF = 1e-6f;

bool hasSurface(ShadeContext const& vertex) noexcept {
    return vertex.primitive && vertex.bsdf.metricsValid && vertex.material && vertex.material->bsdf;
}

} // namespace

float survival(VcmVertex const& vertex, WideRGB const& F, float const f) noexcept {
    return std::min(1.f, std::max(vertex.albedoBound, (F / vertex.nonDeltaProb).maxComponent() / std::max(f, MIN_PDF)));
}

float reverseDensity(ShadeContext const& x, VcmVertex const& vertex, Dir const& outgoing) {
    if (vertex.scatter != VcmScatter::NON_DELTA) {
        return vertex.forwardPdf;
    }
    Dir const back = -x.ray.direction;
    BsdfComponents value;
    float f = 0.f;
    x.material->bsdf->transportedCos(x.bsdf, outgoing, Iterator<Dir const>(&back), 1, Iterator<BsdfComponents>(&value),
                                     Iterator<float>(&f));
    return f * survival(vertex, value.sum(), f);
}

void VcmVertex::continueSums(VcmVertex const& previous, ShadeContext const& from, ShadeContext const& at,
                             bool const fullVcm) {
    Dir const& d = at.ray.direction;
    float const cosP = std::abs(dot(from.getShadingNormal(), d));
    float cosJ = 1.f;
    float s = 1.f;
    if (hasSurface(at)) {
        float const t = at.hit.distance();
        cosJ = std::abs(dot(at.getShadingNormal(), d));
        s = 1.f / (t * t);
    }
    float const reverse = reverseDensity(from, previous, d);
    float const area = previous.forwardPdf * cosJ * s;
    float const G = cosP * s / area;
    // dVM weighs the other techniques against merging at this vertex, whose disc differs from
    // the predecessor's where the pixel footprint does: the terms carried over from p were
    // relative to merging at p and scale by eta_p / eta_j, the connection at p by 1 / eta_j.
    float const etaRatio = previous.eta > 0.f && eta > 0.f ? previous.eta / eta : 1.f;
    if (previous.scatter == VcmScatter::DELTA) {
        dVCM = 0.f;
        dVC = previous.dVC * G * reverse;
        dVM = previous.dVM * G * reverse * etaRatio;
        dVMConnections = previous.dVMConnections * G * reverse * etaRatio;
    } else {
        float const m = fullVcm && eta > 0.f ? previous.dVCM / eta : 0.f;
        dVCM = 1.f / area;
        dVC = G * (previous.dVC * reverse + previous.dVCM + previous.eta);
        dVM = G * (etaRatio * (previous.dVM * reverse + 1.f) + m);
        dVMConnections = G * (etaRatio * previous.dVMConnections * reverse + m);
    }
}

} // namespace Tessra
