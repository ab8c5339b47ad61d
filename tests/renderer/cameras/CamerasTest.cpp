/*
 * Checks which camera class createCamera builds from a CameraData and what it hands on to it. A
 * table of small edits to default data covers the camera types and the lens settings, and the
 * exact dynamic type, image size and bucket of each result are compared. Separate tests follow the
 * scene box into the orthographic camera and make sure that a type value outside the known ones
 * ends in an exception.
 */
#include "renderer/cameras/Cameras.h"

#include "base/common/Exception.h"
#include "renderer/cameras/BakeTextureCamera.h"
#include "renderer/cameras/CylindricalCamera.h"
#include "renderer/cameras/OrthogonalCamera.h"
#include "renderer/cameras/PerspectiveCamera.h"
#include "renderer/cameras/SphericalCamera.h"
#include "renderer/cameras/VrCamera.h"
#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace Tessra {
namespace {

// The region is a strict part of the image, so a camera that ignored it and kept the whole image
// would be noticed.
Pixel const IMAGE(64, 32);
Bucket const REGION(Pixel(8, 4), Pixel(40, 20));

TEST(CamerasTest, TypeAndLensFieldsChooseTheModel) {
    // Each case starts from fresh default data and describe changes just the fields that matter.
    // Cases that leave the type alone rely on the default being a perspective camera.
    struct Case {
        char const* name;
        std::function<void(CameraData&)> describe;
        bool noDof;
        std::type_info const& model;
    };
    Case const cases[] = {
        {"orthographic", [](CameraData& d) { d.type = CameraType::Orthographic; }, false, typeid(OrthogonalCamera)},
        {"pinhole", [](CameraData& d) { d.type = CameraType::Perspective; }, false, typeid(PerspectiveCamera<NoDof>)},
        {"lens without dof", [](CameraData& d) { d.bokehPolygonal = true; }, false, typeid(PerspectiveCamera<NoDof>)},
        {"circular lens", [](CameraData& d) { d.dofEnabled = true; }, false, typeid(PerspectiveCamera<CircleDof>)},
        {"dof switched off by the caller",
         [](CameraData& d) {
             // The data asks for a polygonal aperture, but the noDof argument of createCamera
             // takes precedence and the pinhole model is expected.
             d.dofEnabled = true;
             d.bokehPolygonal = true;
         },
         true, typeid(PerspectiveCamera<NoDof>)},
        {"blades",
         [](CameraData& d) {
             d.dofEnabled = true;
             d.bokehPolygonal = true;
         },
         false, typeid(PerspectiveCamera<BokehDof>)},
        {"blades with an image without rows",
         [](CameraData& d) {
             d.dofEnabled = true;
             d.bokehPolygonal = true;
             // An image of 16 columns and no rows has no pixels to sample, so the choice has to
             // fall back to the blades instead of the image aperture.
             d.bokehImage.resize(Pixel(16, 0));
         },
         false, typeid(PerspectiveCamera<BokehDof>)},
        {"image aperture",
         [](CameraData& d) {
             d.dofEnabled = true;
             d.bokehPolygonal = true;
             // One pixel is enough for the image to take precedence over the blades, although
             // bokehPolygonal is set in both cases.
             d.bokehImage.resize(Pixel(1, 1));
             d.bokehImage[0] = Rgb(1.f, 1.f, 1.f);
         },
         false, typeid(PerspectiveCamera<ImgBokehDof>)},
        {"spherical", [](CameraData& d) { d.type = CameraType::Spherical; }, false, typeid(SphericalCamera)},
        {"vr",
         [](CameraData& d) {
             // VR has no type value of its own here: it is the spherical type with vrEnabled set.
             // An eye separation of 0 must not turn the choice back to the plain spherical camera.
             d.type = CameraType::Spherical;
             d.vrEnabled = true;
             d.vrEyeSeparation = 0.f;
             d.sphericalRoll.setStatic(Dir(1.f, 0.f, 0.f));
         },
         false, typeid(VrCamera)},
        {"cylindrical", [](CameraData& d) { d.type = CameraType::Cylindrical; }, false, typeid(CylindricalCamera)},
        {"texture bake", [](CameraData& d) { d.type = CameraType::TextureBake; }, false, typeid(BakeTextureCamera)},
    };
    for (Case const& c : cases) {
        CameraData data;
        c.describe(data);
        AutoPtr<Abstract::Camera> const camera = createCamera(IMAGE, REGION, data, c.noDof, nullptr);
        // A fatal check, since the lines below dereference the pointer.
        ASSERT_TRUE(camera) << c.name;
        // typeid reports the dynamic type only for an expression of polymorphic class type, so it
        // is given a reference to the object and not the pointer.
        Abstract::Camera const& made = *camera;
        EXPECT_EQ(typeid(made), c.model) << c.name;
        EXPECT_EQ(camera->getImageSize(), IMAGE) << c.name;
        // The texture-bake camera always covers the whole texture.
        Bucket const expected = data.type == CameraType::TextureBake ? Bucket(Pixel(0, 0), IMAGE) : REGION;
        EXPECT_EQ(camera->getBucket(), expected) << c.name;
    }
}

TEST(CamerasTest, SceneBoxReachesTheOrthographicCamera) {
    CameraData data;
    data.type = CameraType::Orthographic;
    data.orthoInfinite = true;
    // The diagonal of this box is sqrt(3 * 3 + 4 * 4) = 5. The ray through the image centre (32,
    // 16) therefore starts 5 units behind the origin, at y = -5 for a view along +Y.
    BoundingBox<Pos> const box{Pos(-3.f, 0.f, 0.f), Pos(0.f, 0.f, 4.f)};
    AutoPtr<Abstract::Camera> const camera = createCamera(IMAGE, REGION, data, false, &box);
    EXPECT_TRUE(Testing::near(Testing::shoot(*camera, Vector2(32.f, 16.f)).ray.origin, Pos(0.f, -5.f, 0.f), 1e-5f));
}

TEST(CamerasTest, UnknownTypeStops) {
    for (int const type : {5, 255}) {
        CameraData data;
        data.type = CameraType(type);
        try {
            AutoPtr<Abstract::Camera> const camera = createCamera(IMAGE, REGION, data, false, nullptr);
            // Reached only when createCamera returns normally; the expected path leaves the try
            // block by the exception.
            ADD_FAILURE() << "type " << type << " made a camera";
        } catch (Exception const& error) {
            std::string const message = error.what();
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test. The next check wants the message to name the source file that
            // stopped.
            EXPECT_EQ(message.rfind("STOP@", 0), 0u) << message;
            EXPECT_NE(message.find("/cameras/Cameras"), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace Tessra
