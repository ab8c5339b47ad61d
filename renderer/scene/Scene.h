#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilesRead.h"
#include "base/io/Vfs.h"
#include "base/thread/Lock.h"
#include "renderer/api/IScene.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/scene/AddressSet.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/scene/Sun.h"
#include "renderer/scene/materialModel/Material.h"

#include <cstdint>

namespace Tessra {

class GeometryGroup;

namespace Abstract {
class Logger;
}

// The core's scene. The host fills it through IScene between frames; the render side reads the
// fields directly and without locks while it prepares and renders a frame.
class Scene : public IScene, public Noncopyable {
public:
    Scene();
    ~Scene() override;

    CameraData& getCamera() override { return camera; }
    Sun& getSun() override { return sun; }

    IGeometryGroup* addGeomGroup(std::int32_t id) override;
    bool hasGeomGroup(IGeometryGroup* group) const override;
    void deleteGeomGroup(IGeometryGroup* group) override;
    std::int32_t numGeomGroups() const override;

    void addLightShader(Abstract::LightShader* shader) override;
    void deleteLightShader(Abstract::LightShader* shader) override;
    bool hasLightShader(Abstract::LightShader* shader) const override;
    std::int32_t numLightShaders() const override;
    void deleteAllLightShaders() override;

    void addVolumeShader(Abstract::VolumeShader* shader) override;
    void deleteVolumeShader(Abstract::VolumeShader* shader) override;
    bool hasVolumeShader(Abstract::VolumeShader* shader) const override;
    std::int32_t numVolumeShaders() const override;
    void deleteAllVolumeShaders() override;

    void setBackground(ColorOrMap const& value) override;
    ColorOrMap getBackground() const override { return background; }

    Abstract::Material* getGlobalMedium() const override { return globalMedium.get(); }
    void setGlobalMedium(SharedPtr<IMaterial> const& material) override;

    void setRenderMask(ExcludedNodes const& nodes, bool blackOutside) override;
    void setFileSystem(SharedPtr<Io::Abstract::VirtualFileSystem const> const& files) override { fileSystem = files; }
    SharedPtr<Io::FilesRead> getFilesRead() const override { return filesRead; }

    // Checks the indices of every group against its arrays (GeometryGroup::validateIndices);
    // returns the number of primitives dropped. Run once per frame before the acceleration
    // structures are built.
    int validateGeometry(Abstract::Logger* logger);

    mutable SimpleLock geometryLock;
    mutable SimpleLock lightShaderLock;
    mutable SimpleLock volumeShaderLock;
    ExcludedList renderMask;
    bool blackOutsideMask = false;
    AddressSet<GeometryGroup> geometryGroups;
    AddressSet<Abstract::LightShader> lightShaders;
    AddressSet<Abstract::VolumeShader> volumeShaders;
    ColorOrMap background;
    SharedPtr<Abstract::Material> globalMedium;
    Sun sun;
    CameraData camera;
    // Where the scene's files are read from; null for the plain file system.
    SharedPtr<Io::Abstract::VirtualFileSystem const> fileSystem;
    // The files the scene was read from, as the host noted them; never null.
    SharedPtr<Io::FilesRead> const filesRead = makeSharedPtr<Io::FilesRead>();
    // Where the count of automatic group ids starts: a group added without an id of its own takes
    // the one below the last (the first such group -3). Every new session starts the count again.
    static constexpr std::int32_t AUTOMATIC_GROUP_IDS_START = -2;
    std::int32_t nextGroupId = AUTOMATIC_GROUP_IDS_START;
    // Set when a group is deleted; cleared by the ray-tracing core.
    bool geometryDirty = false;
    // Set when the background changes (and by the render core when a group changed); cleared by
    // the direct-lighting core.
    bool lightingDirty = true;
};

} // namespace Tessra
