#pragma once

#include "base/common/AutoPtr.h"
#include "base/math/Pixel.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Bucket.h"

namespace Tessra {

// The camera model that the description's type selects: orthographic, perspective (without depth
// of field when it is off or `noDof` is set, else with a circular, blade-polygon or image
// aperture), spherical or, with `vrEnabled`, VR, cylindrical, texture bake. The scene box,
// when given, lets an infinite orthographic view start behind the scene. Another type throws the
// STOP exception. The description is neither validated nor kept: the session refuses one whose
// CameraData::fault is not empty before it calls this.
AutoPtr<Abstract::Camera> createCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data, bool noDof,
                                       BoundingBox<Pos> const* sceneBox);

} // namespace Tessra
