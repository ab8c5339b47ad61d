/*
 * Instantiates the light template for each sampler; an extern declaration in EnviroLights.h
 * without its partner here can fail to link.
 */
#include "renderer/lights/EnviroLights.h"

namespace Tessra {

template class EnviroLight<UniformSampler>;
template class EnviroLight<FastSampler>;
template class EnviroLight<PreciseSampler>;
template class EnviroLight<FastCompensatedSampler>;
template class EnviroLight<SunSampler>;
template class EnviroLight<TexturedSunSampler>;

} // namespace Tessra
