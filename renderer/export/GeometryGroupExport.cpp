// The scene exporter's geometry groups: one "geometryGroup" element and one geometry file each.
#include "base/common/Exception.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileWriter.h"
#include "base/io/StagedFiles.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/export/ExportSource.h"
#include "renderer/export/GeometryGroupMesh.h"
#include "renderer/export/IndentedText.h"
#include "renderer/export/ObjExporter.h"
#include "renderer/export/ObjText.h"
#include "renderer/export/PrimitiveClassName.h"
#include "renderer/export/ResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/meshFiles/TGeoWriter.h"
#include "renderer/scene/MaterialSet.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Sphere.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/geometry/primitives/VolumeFractal.h"
#include "renderer/settingIds/EnumDefinition.h"

#include <typeinfo>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

// The slots of a material set in the order in which instances are compared, and the order and
// names of a ray switcher's children.
constexpr RayType COMPARED_SLOTS[] = {RayType::BASE, RayType::REFLECT, RayType::REFRACT, RayType::DIRECT};
// Pairs a material slot with the child element it is written as. This table fixes the output
// order, while COMPARED_SLOTS only has to list the same slots in one steady order for the
// comparison.
struct SwitcherSlot {
    RayType slot;
    char const* name;
};
constexpr SwitcherSlot SWITCHER_SLOTS[] = {{RayType::BASE, "normal"},
                                           {RayType::DIRECT, "direct"},
                                           {RayType::REFLECT, "reflect"},
                                           {RayType::REFRACT, "refract"}};

// Flattens the instance's material sets into four pointers per set, empty slots kept as null.
// Keeping the nulls holds every slot at a fixed position, so two lists are equal only when the
// instances have as many sets and the same material objects in each slot. Two sets give eight
// entries.
std::vector<Abstract::Material const*> materialList(SceneInstance const& instance) {
    std::vector<Abstract::Material const*> list;
    for (MaterialSet const& set : instance.materialSets) {
        for (RayType const slot : COMPARED_SLOTS) {
            list.push_back(set.get(slot));
        }
    }
    return list;
}

void addMaterialSet(MaterialSet const& set, IResourceManager& manager, XmlWriterNode& instance) {
    Abstract::Material const* const direct = set.get(RayType::DIRECT);
    // One plain material is written only when all four slots hold the same object. The null test
    // matters: four empty slots are equal too, but have no material to request, so such a set
    // becomes a "Rayswitcher" without children.
    bool const single = direct != nullptr && set.get(RayType::BASE) == direct && set.get(RayType::REFLECT) == direct &&
                        set.get(RayType::REFRACT) == direct;
    XmlWriterNode& material = instance.addChild(String("material"), String());
    if (single) {
        manager.requestMaterial(direct, material);
        return;
    }
    material.addAttribute(String("class"), String("Rayswitcher"));
    for (SwitcherSlot const& slot : SWITCHER_SLOTS) {
        // An empty slot gets no child element, so the children that are present tell which ray
        // types have a material.
        if (Abstract::Material const* const chosen = set.get(slot.slot)) {
            XmlWriterNode& child = material.addChild(String(slot.name), String());
            manager.requestMaterial(chosen, child.addChild(String("material"), String()));
        }
    }
}

// Consecutive instances with the same materials share one "instance" element.
void addInstances(GeometryGroup const& group, IResourceManager& manager, XmlWriterNode& root) {
    // Each instance is compared only with the one before it, which keeps the group's instance
    // order. Materials A, A, B, A give three "instance" elements, with two transforms in the
    // first.
    std::vector<Abstract::Material const*> previous;
    XmlWriterNode* current = nullptr;
    for (SceneInstance const* const instance : group.instances) {
        std::vector<Abstract::Material const*> list = materialList(*instance);
        // The null test is needed for a first instance without material sets: its list is empty
        // and equals the still empty `previous`, so the comparison alone would open no element and
        // leave `current` null below.
        if (current == nullptr || list != previous) {
            current = &root.addChild(String("instance"), String());
            for (MaterialSet const& set : instance->materialSets) {
                addMaterialSet(set, manager, *current);
            }
        }
        previous = std::move(list);
        XmlWriterNode& transform = current->addChild(String("transform"), String());
        // The parser gives an instance without a name the null handle again.
        if (instance->sourceNode != nullptr) {
            transform.addAttribute(String("name"), addressText(instance->sourceNode));
        }
        saveTm(instance->objectToWorld, transform);
    }
}

// Writes the settings common to the fractal types first, then a child element named after the type
// with the parameters that only this type has. For example, a Mandelbulb gets "powFactor", a
// Mandelbox "r", "s" and "f".
void addFractal(VolumeFractalData const& data, std::int32_t const materialId, XmlWriterNode& root) {
    XmlWriterNode& object = root.addChild(String("object"), String());
    object.addChild(String("materialId"), exportText(int(materialId)));
    object.addAttribute(String("class"), String("volumefractal"));
    object.addChild(String("type"), Detail::enumToString(data.type));
    object.addChild(String("iterations"), exportText(int(data.iterations)));
    object.addChild(String("rayMarchingSteps"), exportText(int(data.rayMarchingSteps)));
    switch (data.type) {
    case VolumeFractalData::Type::MANDELBULB:
        object.addChild(String("mandelbulb"), String()).addChild(String("powFactor"), exportText(int(data.powFactor)));
        break;
    case VolumeFractalData::Type::MANDELBOX: {
        XmlWriterNode& box = object.addChild(String("mandelbox"), String());
        box.addChild(String("r"), exportText(data.r));
        box.addChild(String("s"), exportText(data.s));
        box.addChild(String("f"), exportText(data.f));
        break;
    }
    // This type has no child element for parameters; the common ones above are all that is
    // written.
    case VolumeFractalData::Type::TEXMAP:
        break;
    default:
        throw Exception(String("Scene export: unknown fractal volume type ") + toStr<int>(int(data.type)));
    }
}

// The objects of spheres and fractal volumes in primitive order; true when the group has triangles.
bool addObjects(GeometryGroup const& group, XmlWriterNode& root) {
    bool triangles = false;
    for (Abstract::Primitive const* const primitive : group.primitives) {
        // The dereference makes typeid give the dynamic class, and the match is exact: an instance
        // of a class derived from one of these would not match its base and would end in the
        // exception below. The static_cast to VolumeFractal relies on this check.
        std::type_info const& kind = typeid(*primitive);
        // Triangles get no element here. They are only noted, and the caller writes them together
        // into one geometry file.
        if (kind == typeid(Triangle) || kind == typeid(AnimatedTriangle)) {
            triangles = true;
        } else if (kind == typeid(Sphere)) {
            XmlWriterNode& object = root.addChild(String("object"), String());
            object.addAttribute(String("class"), String("sphere"));
            object.addChild(String("materialId"), exportText(int(primitive->getMaterialId())));
        } else if (kind == typeid(VolumeFractal)) {
            addFractal(static_cast<VolumeFractal const&>(*primitive).data, primitive->getMaterialId(), root);
        } else {
            // Thrown while the elements are being built, before saveGeometryGroup has asked for a
            // geometry file, so a group that cannot be described leaves none behind.
            throw Exception(String("Scene export: a scene file cannot describe the primitive class ") +
                            primitiveClassName(kind));
        }
    }
    return triangles;
}

// The group's triangles as a TGeo file, written into the file it is handed; a failure names the
// group and the file the user knows.
void writeTgeo(GeometryGroup const& group, Io::OutputFile file, FilePath const& shown) {
    // Built up front because both failures below, an exception from the stream and a false result
    // from the writer, begin with the same words.
    String const failed = String("Could not save geometry group ") + toStr<int>(group.id) + String(" to '") +
                          shown.genericStr() + String("': ");
    GeometryGroupMesh const mesh(group);
    // The scale is what the mesh answers before anything else is asked of it.
    float const scale = mesh.getScale();
    // Declared outside the try block so that a false result is judged after it. Throwing inside
    // would land in the handler below, which would add the prefix a second time and call it a
    // write failure.
    bool written = false;
    try {
        Io::FileOutputStream stream(std::move(file));
        written = Io::Detail::TGeoWriter(stream, mesh, scale).write();
        // Flushing and closing stay inside the try block, so an error that shows only when the
        // last buffered bytes go out is reported with the group's name as well.
        stream.flush();
        stream.close();
    } catch (Exception const& failure) {
        // The stream's message names the file and the system's reason (a full disk).
        throw Exception(failed + String("Could not write the file. ") + failure.getMessage());
    }
    if (!written) {
        throw Exception(failed + String("Could not retrieve animation sample."));
    }
}

} // namespace

// Requests every material of the group without producing a "geometryGroup" element: the references
// go into a scratch node that is dropped at the end, and only what the resource manager does on a
// request remains. Walking instances, sets and SWITCHER_SLOTS in this order makes the materials
// come up for the first time in the same order as in addInstances. A material used several times
// is requested several times.
void ObjExporter::defineMaterials(GeometryGroup const& group) {
    XmlWriterNode scratch(String("material"), String());
    for (SceneInstance const* const instance : group.instances) {
        for (MaterialSet const& set : instance->materialSets) {
            for (SwitcherSlot const& slot : SWITCHER_SLOTS) {
                if (Abstract::Material const* const material = set.get(slot.slot)) {
                    mResourceManager->requestMaterial(material, scratch);
                }
            }
        }
    }
}

// Returns the group's element as indented text, or an empty string when the group has no instances
// or no primitives. Instances come first in the element, then spheres and fractal volumes, and
// last the reference to the geometry file. `group` must not be null.
String ObjExporter::saveGeometryGroup(GeometryGroup const* const group) {
    if (group->instances.size() == 0 || group->primitives.size() == 0) {
        mSource->logger.log(LogMessage(
            LogMessage::Type::Warning,
            String("Scene export: geometry group ") + toStr<int>(group->id) + String(" renders nothing (it has no ") +
                String(group->instances.size() == 0 ? "instances" : "primitives") + String(") and is left out")));
        return String();
    }
    XmlWriterNode root(String("geometryGroup"), String());
    addInstances(*group, *mResourceManager, root);
    // A group of only spheres and fractal volumes is complete at this point and gets no geometry
    // file.
    if (!addObjects(*group, root)) {
        return indentedText(root);
    }

    // The group id alone tells the files of one scene apart, so ids must be unique within it.
    // Group 7 gives "geomGroup7.tgeo" or "geomGroup7.obj".
    String const fileName = String("geomGroup") + toStr<int>(group->id) + String(mExportTgeo ? ".tgeo" : ".obj");
    FilePath const relative = geometryFolderOf(mSceneName) / fileName;
    // The scene refers to the file by its path relative to the export folder, such as
    // "geometry/<scene name>/geomGroup7.obj", so the reference does not contain the export
    // folder's own path.
    root.addChild(String("object"), relative.genericStr()).addAttribute(String("class"), String("file"));
    // Used only in the messages of writeTgeo; the file itself is made through the held folder and
    // its bare name.
    FilePath const path = mExportFolder / relative;
    // Written beside the previous file, in the scene's geometry folder held since it was judged; put
    // in its place with the export's other files.
    mStaged->write(mGeometryFolder, fileName, [&](Io::OutputFile file) {
        if (mExportTgeo) {
            writeTgeo(*group, std::move(file), path);
            return;
        }
        FileWriter writer(std::move(file), 0);
        // A missing mapping channel is no failure: the faces have been written without texture
        // indices, and the export goes on after the warning.
        if (!writeObjText(*group, mExportMapChannel, writer)) {
            mSource->logger.log(LogMessage(LogMessage::Type::Warning,
                                           String("Scene export: geometry group ") + toStr<int>(group->id) +
                                               String(" has no mapping channel ") + toStr<int>(mExportMapChannel) +
                                               String("; its OBJ faces are written without texture indices")));
        }
        // Closed before the callback returns, so the content is complete when the staging takes
        // over again.
        writer.close();
    });
    // Reached only once the geometry file has been written; an exception on the way means no
    // element refers to it.
    return indentedText(root);
}

} // namespace Tessra
