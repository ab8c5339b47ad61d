/*
 * Turns a camera description into one concrete camera object. createCamera switches on the type
 * and passes perspective descriptions on to a local helper, which picks the lens model as a
 * template argument, so that choice is made once at construction. No state is kept between calls.
 */
#include "renderer/cameras/Cameras.h"

#include "base/common/Exception.h"
#include "renderer/cameras/BakeTextureCamera.h"
#include "renderer/cameras/CylindricalCamera.h"
#include "renderer/cameras/OrthogonalCamera.h"
#include "renderer/cameras/PerspectiveCamera.h"
#include "renderer/cameras/SphericalCamera.h"
#include "renderer/cameras/VrCamera.h"

namespace Tessra {

namespace {

AutoPtr<Abstract::Camera> createPerspective(Pixel const imageSize, Bucket const& bucket, CameraData const& data,
                                            bool const noDof) {
    // The tests run from the simplest lens to the most specific, and the first match wins: a bokeh
    // image has no effect while bokehPolygonal is false.
    if (!data.dofEnabled || noDof) {
        return makeAutoPtr<PerspectiveCamera<NoDof>>(imageSize, bucket, data);
    }
    if (!data.bokehPolygonal) {
        return makeAutoPtr<PerspectiveCamera<CircleDof>>(imageSize, bucket, data);
    }
    // An image with either side zero counts as absent, so the blade polygon is used and
    // ImgBokehDof is not built from a bitmap without pixels.
    if (data.bokehImage.width() == 0 || data.bokehImage.height() == 0) {
        return makeAutoPtr<PerspectiveCamera<BokehDof>>(imageSize, bucket, data);
    }
    return makeAutoPtr<PerspectiveCamera<ImgBokehDof>>(imageSize, bucket, data);
}

} // namespace

AutoPtr<Abstract::Camera> createCamera(Pixel const imageSize, Bucket const& bucket, CameraData const& data,
                                       bool const noDof, BoundingBox<Pos> const* const sceneBox) {
    switch (data.type) {
    case CameraType::Orthographic:
        return makeAutoPtr<OrthogonalCamera>(imageSize, bucket, data, sceneBox);
    case CameraType::Perspective:
        return createPerspective(imageSize, bucket, data, noDof);
    case CameraType::Spherical:
        // vrEnabled is consulted for the spherical type only.
        if (data.vrEnabled) {
            return makeAutoPtr<VrCamera>(imageSize, bucket, data);
        }
        return makeAutoPtr<SphericalCamera>(imageSize, bucket, data);
    case CameraType::Cylindrical:
        return makeAutoPtr<CylindricalCamera>(imageSize, bucket, data);
    case CameraType::TextureBake:
        return makeAutoPtr<BakeTextureCamera>(imageSize, data);
    default:
        STOP;
    }
}

} // namespace Tessra
