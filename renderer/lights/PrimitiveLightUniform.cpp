/*
 * Instantiates the uniform area light for each pairing of the three primitive kinds with the three
 * emission profiles. The included headers bring in member definitions that the class header only
 * declares. That header names the same nine classes as extern templates, so a new pairing belongs
 * in both lists.
 */
#include "renderer/lights/PrimitiveLightUniform.h"

#include "renderer/lights/PrimitiveLightUniformBounds.h"
#include "renderer/lights/PrimitiveLightUniformPhotons.h"
#include "renderer/lights/PrimitiveLightUniformSampling.h"

namespace Tessra {

template class PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>;
template class PrimitiveLightUniform<TransformedTriangle, PowerCosSampler>;
template class PrimitiveLightUniform<TransformedTriangle, GonioSampler>;
template class PrimitiveLightUniform<TransformedAnimatedTriangle, CosineDirSampler>;
template class PrimitiveLightUniform<TransformedAnimatedTriangle, PowerCosSampler>;
template class PrimitiveLightUniform<TransformedAnimatedTriangle, GonioSampler>;
template class PrimitiveLightUniform<TransformedSphere, CosineDirSampler>;
template class PrimitiveLightUniform<TransformedSphere, PowerCosSampler>;
template class PrimitiveLightUniform<TransformedSphere, GonioSampler>;

} // namespace Tessra
