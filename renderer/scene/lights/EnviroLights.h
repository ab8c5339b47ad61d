/*
 * Declares the environment light template for each of its samplers without instantiating it, so
 * that including files share one compiled copy.
 */
#pragma once

#include "renderer/scene/lights/EnviroLight.h"
#include "renderer/scene/lights/FastCompensatedSampler.h"
#include "renderer/scene/lights/FastSampler.h"
#include "renderer/scene/lights/PreciseSampler.h"
#include "renderer/scene/lights/SunSampler.h"
#include "renderer/scene/lights/TexturedSunSampler.h"
#include "renderer/scene/lights/UniformSampler.h"

// Every environment and sun light, compiled once in EnviroLights.cpp.
namespace Tessra {

// A declaration here needs a matching explicit instantiation definition, or uses of that light's
// non-inline members fail to link.
extern template class EnviroLight<UniformSampler>;
extern template class EnviroLight<FastSampler>;
extern template class EnviroLight<PreciseSampler>;
extern template class EnviroLight<FastCompensatedSampler>;
extern template class EnviroLight<SunSampler>;
extern template class EnviroLight<TexturedSunSampler>;

} // namespace Tessra
