/*
 * Builds the scene's geometry groups from their XML elements. Each group takes its position in the
 * list, counted from 0, as its id and goes to a GroupReader, which validates the element, adds the
 * group to the scene, fills it with objects and then places its instances. Objects have to come
 * first, because the check of the instances' material lists needs the group's finished primitives.
 * Several groups are read in parallel: each has its own GroupReader and material parser, but all
 * share one scene parser, validator and Context, so calls on these can come from several threads
 * at once.
 */
#include "standalone/parsers/GeometryGroups.h"

#include "base/common/Exception.h"
#include "base/math/AffineTm.h"
#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/api/IGeometryGroup.h"
#include "renderer/api/IInstance.h"
#include "renderer/api/IScene.h"
#include "renderer/meshFiles/ObjLineScanner.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/AnimatedType.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/MeshSnapshotLoader.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/ObjReader.h"
#include "standalone/parsers/ScnParserXml.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Tessra {

namespace {

using Flag = XmlValidatorFlags;
// The largest 32-bit signed integer, given as the upper count for child elements that may repeat
// freely.
constexpr int UNBOUNDED = 2147483647;

// Takes a raw bit pattern, so that a call can pass a combination of flags as one number.
Flags<XmlValidatorFlags> flags(unsigned const bits) {
    return Flags<XmlValidatorFlags>(static_cast<XmlValidatorFlags>(bits));
}

bool equalsIgnoringCase(String const& text, char const* word) {
    return Detail::equalsIgnoringAsciiCase(text, String(word).wideStr());
}

// A float the way a wide stream reads one: leading blanks skipped, reading stops where the number
// ends; an empty or blank text leaves the value as it was, other text that is no number gives 0.
void readStreamFloat(String text, float& value) {
    // The parameter is a copy because trimming changes the text in place.
    text.trim();
    if (text.isEmpty()) {
        return;
    }
    // Parsing into a local means the caller's value becomes either the complete result or 0,
    // whatever a failed fromStr leaves in its output.
    float read = 0.f;
    value = fromStr<float>(text, read) ? read : 0.f;
}

// A missing child and a child without text look the same to the caller; code that must tell them
// apart has to call getChild itself.
String childValue(XmlReaderNode const& element, char const* name) {
    XmlReaderNode const* const child = element.getChild(String(name));
    return child != nullptr ? child->getValue() : String();
}

// A missing child leaves the value alone, so callers pass a field that already holds its default.
void readIntChild(XmlReaderNode const& element, char const* name, std::int32_t& value) {
    if (XmlReaderNode const* const child = element.getChild(String(name))) {
        fromStr<std::int32_t>(child->getValue(), value);
    }
}

// Twelve numbers: the three rows of the transform, translation last in each row.
bool readTransform(String const& text, AffineTm& tm) {
    float values[12];
    // The count must be exactly 12; with fewer numbers the function returns before tm is touched.
    if (Io::Detail::scanObjLine(text, "%f %f %f %f %f %f %f %f %f %f %f %f", values) != 12) {
        return false;
    }
    // For example, "1 0 0 5 0 1 0 0 0 0 1 0" leaves the geometry unrotated and moves it by 5 along
    // x, since 5 is the fourth number of the first row.
    tm = AffineTm(Float4(values[0], values[1], values[2], values[3]), Float4(values[4], values[5], values[6], values[7]),
                  Float4(values[8], values[9], values[10], values[11]));
    return true;
}

// True when every number of the transform and of its inverse is finite: such a placement puts the
// geometry somewhere. A singular or non-finite one makes it vanish from the render.
bool placesTheGeometry(AffineTm const& tm) {
    // A scale of 0 along one axis has only finite entries itself, so the singular case has to be
    // looked for in the inverse.
    AffineTm const inverse = tm.inverse();
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!std::isfinite(tm[row][lane]) || !std::isfinite(inverse[row][lane])) {
                return false;
            }
        }
    }
    return true;
}

// A static placement keeps its matrix apart from the samples, hence the two paths. For an animated
// one, a single bad sample is enough to return false.
bool placesTheGeometry(AnimatedType<AffineTm> const& placement) {
    if (placement.isStatic()) {
        return placesTheGeometry(placement.staticValue());
    }
    for (int index = 0; index < placement.sampleCount(); ++index) {
        if (!placesTheGeometry(placement.sample(index))) {
            return false;
        }
    }
    return true;
}

// The placement of one "transform": twelve numbers, or one "animatedTm" with its samples.
bool readPlacement(XmlReaderNode const& transform, AnimatedType<AffineTm>& placement) {
    int const children = transform.getNumChildren();
    // The number of children decides the form: with none, the element's own text is the matrix.
    // Otherwise the only child must be "animatedTm", so a second child of whatever name makes the
    // declaration invalid.
    if (children == 0) {
        return readTransform(transform.getValue(), placement.staticValue());
    }
    XmlReaderNode const* const animated = transform.getChild(String("animatedTm"));
    if (children != 1 || animated == nullptr) {
        return false;
    }
    String samplesText;
    std::int32_t samples = 0;
    // The declared count has to equal the real number of children: samples="3" over two elements
    // is refused before the list is resized. This equality also keeps the index of the loop below
    // within the resized list.
    if (!animated->tryGetAttribute(String("samples"), samplesText) || !fromStr<std::int32_t>(samplesText, samples) ||
        samples != animated->getNumChildren() || samples < 1) {
        return false;
    }
    // A single sample is stored as a static placement, not as a list of one. The choice of target
    // in the loop must use the same threshold as this resize.
    if (samples >= 2) {
        placement.samples().resize(samples, false);
    }
    int index = 0;
    for (XmlReaderNode const* sample = animated->getFirstChild(); sample != nullptr;
         sample = sample->getNextSibling(), ++index) {
        AffineTm& target = samples >= 2 ? placement.sample(index) : placement.staticValue();
        // The count above included children of every name, so a stray element is only found here.
        // By then, earlier samples have already been written to the placement.
        if (!equalsIgnoringCase(sample->getName(), "sample") || !readTransform(sample->getValue(), target)) {
            return false;
        }
    }
    return true;
}

// Reads one group element into the scene. It holds nothing but references to the parser and
// validator, which must outlive it, so making a new one for each group costs little and shares no
// further state.
class GroupReader {
public:
    GroupReader(ScnParserXml& parser, XmlValidator& validator) : mParser(parser), mValidator(validator) {}

    void read(XmlReaderNode const& element, std::int32_t const id) {
        mValidator.validateChildren(element, {{String("instance"), 1, UNBOUNDED, flags(0x1)},
                                              {String("object"), 1, UNBOUNDED, flags(0)}});
        mValidator.validateNode(element, flags(0x101));
        Context& context = *mParser.context();
        // The group enters the scene once its own element has been checked; its objects and
        // instances are validated later, one at a time, when the group already exists.
        IGeometryGroup* const group = context.scene->addGeomGroup(id);
        for (XmlReaderNode const& object : element.getAllChildren(String("object"))) {
            readObject(object, *group);
        }
        // One material parser serves all instances of this group. The naming and definition tables
        // it receives belong to the Context, so they are common to all groups of the run.
        MtlParserXml materials(mParser.file(), context.logger, context.settings, &context.nodeNaming,
                               &context.mapDefinitions, &context.materialDefinitions, mParser.vfs());
        std::int32_t const highestId = highestMaterialId(*group);
        for (XmlReaderNode const& instance : element.getAllChildren(String("instance"))) {
            readInstance(instance, *group, materials, highestId);
        }
    }

private:
    // The largest material id of the group's primitives, -1 for none. Displaced triangles, which
    // wait for the displacement pass, are not counted.
    static std::int32_t highestMaterialId(IGeometryGroup const& group) {
        std::int32_t highest = -1;
        for (std::int32_t index = 0; index < group.numPrimitives(); ++index) {
            highest = std::max(highest, group.getNthPrimitive(index)->getMaterialId());
        }
        return highest;
    }

    // The class, compared without regard to case, selects the branch, and each branch validates
    // the element by its own rules. A class that matches no branch, the empty one included, ends
    // in the failure at the bottom.
    void readObject(XmlReaderNode const& object, IGeometryGroup& group) {
        String objectClass;
        object.tryGetAttribute(String("class"), objectClass);
        if (equalsIgnoringCase(objectClass, "sphere")) {
            mValidator.validateChildren(object, {{String("materialId"), 1, 1, flags(0x8)}});
            mValidator.validateNode(object, flags(0x1));
            // Only the material id is read from the element. The other sphere data keeps its
            // defaults, which leaves size and position to the instance transforms.
            SphereData sphere;
            readIntChild(object, "materialId", sphere.materialId);
            group.addPrimitive(sphere);
        } else if (equalsIgnoringCase(objectClass, "volumeFractal")) {
            readFractal(object, group);
        } else if (equalsIgnoringCase(objectClass, "file")) {
            mValidator.validateNode(object, flags(0x82));
            readFile(FilePath(object.getValue()), group);
        } else {
            mValidator.fail(object, String("Invalid object type: '") + objectClass + String("'"));
        }
    }

    void readFractal(XmlReaderNode const& object, IGeometryGroup& group) {
        mValidator.validateChildren(object, {{String("materialId"), 1, 1, flags(0x88)},
                                             {String("type"), 1, 1, flags(0x82)},
                                             {String("iterations"), 0, 1, flags(0x88)},
                                             {String("rayMarchingSteps"), 0, 1, flags(0x88)},
                                             {String("mandelBox"), 0, 1, flags(0)},
                                             {String("mandelBulb"), 0, 1, flags(0)}});
        mValidator.validateNode(object, flags(0x1));
        // Starts from the defaults of VolumeFractalData; each optional child that is present then
        // replaces one field.
        VolumeFractalData fractal;
        readIntChild(object, "materialId", fractal.materialId);
        readIntChild(object, "iterations", fractal.iterations);
        readIntChild(object, "rayMarchingSteps", fractal.rayMarchingSteps);
        XmlReaderNode const* const type = object.getChild(String("type"));
        // Dereferencing the child relies on the validation above, which demands exactly one
        // "type". If that rule were relaxed, a null test would be needed here.
        VolumeFractalData::Type const value = Detail::stringToEnum<VolumeFractalData::Type>(type->getValue());
        if (value == Detail::enumNotFoundValue<VolumeFractalData::Type>()) {
            mValidator.fail(*type, String("Unknown fractal type"));
        }
        fractal.type = value;
        // These parameter blocks are looked for whatever the type is. If a block occurs more than
        // once, the later values replace the earlier ones.
        for (XmlReaderNode const& bulb : object.getAllChildren(String("mandelbulb"))) {
            readIntChild(bulb, "powFactor", fractal.powFactor);
        }
        for (XmlReaderNode const& box : object.getAllChildren(String("mandelbox"))) {
            // An absent child reads as empty text, which keeps the value.
            readStreamFloat(childValue(box, "r"), fractal.r);
            readStreamFloat(childValue(box, "s"), fractal.s);
            readStreamFloat(childValue(box, "f"), fractal.f);
        }
        group.addPrimitive(fractal);
    }

    void readFile(FilePath const& path, IGeometryGroup& group) {
        Context& context = *mParser.context();
        // Lowering the extension lets "OBJ" and "obj" choose the same loader. Any other extension,
        // or none, goes to loadGeometryFile. Both loaders put their geometry straight into the
        // given group.
        if (String(path.extension()).getLowerCase() == String("obj")) {
            XmlParserBase reader(String("OBJ"), path, context.logger, mParser.vfs());
            loadObjFile(reader, &group);
        } else {
            XmlParserBase reader(String("TGeo"), path, context.logger, mParser.vfs());
            loadGeometryFile(reader, &group);
        }
    }

    void readInstance(XmlReaderNode const& instance, IGeometryGroup& group, MtlParserXml& materials,
                      std::int32_t const highestId) {
        mValidator.validateChildren(instance, {{String("transform"), 1, UNBOUNDED, flags(0)},
                                               {String("material"), 1, UNBOUNDED, flags(0)}});
        mValidator.validateNode(instance, flags(0x1));
        // The materials are parsed once and shared by all transforms of the element: two
        // transforms and three materials produce two scene instances with the same three materials
        // each.
        Stack<SharedPtr<IMaterialSet>> sets;
        for (XmlReaderNode const& material : instance.getAllChildren(String("material"))) {
            sets.push(materials.parseMaterial(mValidator, material));
        }
        // Ids beyond the list wrap around it, as scenes rely on, but not silently.
        if (highestId >= sets.size()) {
            mParser.reportProblem(false, "The geometry uses material id " + toStr(highestId) +
                                             " but the instance lists " + toStr(sets.size()) +
                                             String(" material(s): ids wrap around the list"));
        }
        Context& context = *mParser.context();
        for (XmlReaderNode const& transform : instance.getAllChildren(String("transform"))) {
            AnimatedType<AffineTm> placement;
            if (!readPlacement(transform, placement)) {
                mValidator.fail(transform, String("Incorrect TM declaration in an instance"));
            }
            // Kept as the scene says, but not silently: such an instance renders nothing.
            if (!placesTheGeometry(placement)) {
                mParser.reportProblem(false, String("An instance's transform is not finite or is singular: the "
                                                    "instance renders nothing"));
            }
            String name;
            // The name's id travels through the void pointer parameter of addInstance as a plain
            // integer, not as an address. A transform without a name passes 0.
            std::intptr_t node = 0;
            if (transform.tryGetAttribute(String("name"), name)) {
                node = context.nodeNaming.getId(name);
            }
            IInstance* const created = group.addInstance(placement, reinterpret_cast<void*>(node), nullptr);
            // The document's order must be kept, because a primitive's material id is a position
            // in this list.
            for (SharedPtr<IMaterialSet> const& set : sets) {
                created->addMaterial(*set);
            }
        }
    }

    ScnParserXml& mParser;
    XmlValidator& mValidator;
};

} // namespace

void parseGeometryGroups(ScnParserXml& parser, XmlValidator& validator,
                         std::vector<XmlReaderNode const*> const& groups) {
    int const count = static_cast<int>(groups.size());
    // A lone group is read on the calling thread, and its exception goes straight to the caller.
    if (count == 1) {
        GroupReader(parser, validator).read(*groups[0], 0);
        return;
    }
    // Every group is attempted; the first failure in document order is reported once all are done.
    std::vector<std::exception_ptr> failures(groups.size());
    // Each task writes only its own slot of the presized vector, so the slots need no lock. They
    // are read after parallelFor returns, which therefore has to wait for all tasks.
    parallelFor(0, count, 1, TASK_PRIORITY_NORMAL, *Scheduler::highPriorityInstance(), Optional<long long>(),
                [&](int const index) {
                    try {
                        GroupReader(parser, validator).read(*groups[std::size_t(index)], index);
                    } catch (...) {
                        // Catching here keeps a failing group from disturbing the others and its
                        // exception from leaving the task.
                        failures[std::size_t(index)] = std::current_exception();
                    }
                });
    // If groups 1 and 4 fail, the exception of group 1 is rethrown even when group 4 failed
    // earlier, and that of group 4 is dropped. Groups already added to the scene are not removed.
    for (std::exception_ptr const& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace Tessra
