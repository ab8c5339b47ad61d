/*
 * Gathers the light template and its samplers, so that code creating a light needs this one
 * include.
 */
#pragma once

#include "renderer/lights/EnviroLight.h"
#include "renderer/lights/FastCompensatedSampler.h"
#include "renderer/lights/FastSampler.h"
#include "renderer/lights/PreciseSampler.h"
#include "renderer/lights/SunSampler.h"
#include "renderer/lights/TexturedSunSampler.h"
#include "renderer/lights/UniformSampler.h"

// Every environment and sun light, compiled once in EnviroLights.cpp.
namespace Tessra {

// These keep including files from instantiating the lights implicitly; a sampler added here needs
// its matching definition in EnviroLights.cpp.
extern template class EnviroLight<UniformSampler>;
extern template class EnviroLight<FastSampler>;
extern template class EnviroLight<PreciseSampler>;
extern template class EnviroLight<FastCompensatedSampler>;
extern template class EnviroLight<SunSampler>;
extern template class EnviroLight<TexturedSunSampler>;

} // namespace Tessra
