#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "renderer/api/ExcludedNodes.h"
#include "renderer/api/IMaterial.h"

#include <cstdint>

namespace Tessra {

class CameraData;
class ColorOrMap;
class IGeometryGroup;
class Sun;

namespace Io {
class FilesRead;
} // namespace Io

namespace Io::Abstract {
class VirtualFileSystem;
} // namespace Io::Abstract

namespace Abstract {
class LightShader;
class Material;
class VolumeShader;
} // namespace Abstract

// The scene as a host fills it between frames.
class IScene : public Polymorphic {
public:
    virtual CameraData& getCamera() = 0;
    virtual Sun& getSun() = 0;

    // A negative id asks for an automatic one (-3, -4, ...). The scene owns the group.
    virtual IGeometryGroup* addGeomGroup(std::int32_t id) = 0;
    virtual bool hasGeomGroup(IGeometryGroup* group) const = 0;
    // Deletes a group of this scene; any other pointer is left alone.
    virtual void deleteGeomGroup(IGeometryGroup* group) = 0;
    virtual std::int32_t numGeomGroups() const = 0;

    // The scene takes ownership of the shaders handed to it.
    virtual void addLightShader(Abstract::LightShader* shader) = 0;
    virtual void deleteLightShader(Abstract::LightShader* shader) = 0;
    virtual bool hasLightShader(Abstract::LightShader* shader) const = 0;
    virtual std::int32_t numLightShaders() const = 0;
    virtual void deleteAllLightShaders() = 0;

    virtual void addVolumeShader(Abstract::VolumeShader* shader) = 0;
    virtual void deleteVolumeShader(Abstract::VolumeShader* shader) = 0;
    virtual bool hasVolumeShader(Abstract::VolumeShader* shader) const = 0;
    virtual std::int32_t numVolumeShaders() const = 0;
    virtual void deleteAllVolumeShaders() = 0;

    virtual void setBackground(ColorOrMap const& background) = 0;
    virtual ColorOrMap getBackground() const = 0;

    // Null when the scene has no global medium.
    virtual Abstract::Material* getGlobalMedium() const = 0;
    virtual void setGlobalMedium(SharedPtr<IMaterial> const& material) = 0;

    virtual void setRenderMask(ExcludedNodes const& nodes, bool blackOutsideMask) = 0;
    // The file system through which the host read the scene's files (its folder, a pack file); the
    // paths of the scene's textures and profiles are paths within it. Null: the plain file system.
    virtual void setFileSystem(SharedPtr<Io::Abstract::VirtualFileSystem const> const& files) = 0;
    // The record of the files the scene was read from: the host notes in it every file it loads for
    // the scene (scene file, settings, libraries, meshes, textures, profiles ...), and an export of
    // the scene never replaces one of them. Never null; the scene keeps it for its life.
    virtual SharedPtr<Io::FilesRead> getFilesRead() const = 0;
};

} // namespace Tessra
