/*
 * Turns a session's state into an XML tree and writes that tree to a file. The build step creates
 * the root and hands it to one helper per section; each helper hangs its own element under the
 * root, so the call order is the order of the sections in the report. The helpers share nothing
 * but that root and only read the session. Small text helpers give flags, counters, vectors and
 * transforms one spelling throughout. Writing first builds the whole text in memory and only then
 * touches the file.
 */
#include "renderer/core/RenderReport.h"

#include "base/common/Exception.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/SystemInfo.h"
#include "base/system/SystemText.h"
#include "base/thread/ThreadUtils.h"
#include "base/xml/XmlReaderNode.h"
#include "renderer/api/BuildInfo.h"
#include "renderer/api/LibVersion.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

// Groups with more instances are cut short after this many.
constexpr int MAX_REPORTED_INSTANCES = 10000;

String flag(bool const value) {
    return String(value ? "1" : "0");
}

// The cast settles which toStr overload is taken, because std::uint64_t is a different built-in
// type from platform to platform.
String counter(std::uint64_t const value) {
    return toStr(static_cast<unsigned long long>(value));
}

// Joins the values with single spaces. The separator depends on text already being there, so the
// first value gets none and an empty list gives an empty string.
String floats(std::initializer_list<float> const values) {
    String text;
    for (float const value : values) {
        if (!text.isEmpty()) {
            text += L' ';
        }
        text += toStr(value);
    }
    return text;
}

// Six numbers: the minimum corner's x, y, z, then the maximum corner's.
String boxText(BoundingBox<Pos> const& box) {
    return floats({box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z});
}

// Twelve numbers, row by row: three rows of four, the fourth column closing each row.
String transformText(AffineTm const& tm) {
    String text;
    for (int row = 0; row < 3; ++row) {
        if (row > 0) {
            text += L' ';
        }
        text += floats({tm[row][0], tm[row][1], tm[row][2], tm[row][3]});
    }
    return text;
}

// The transform set on the instance; for an animated one, the transform at the middle of its
// motion interval.
AffineTm reportedTransform(SceneInstance const& instance) {
    // The motion samples are read from worldToObject, which maps the opposite way; the inverse
    // makes both branches return an object-to-world transform.
    if (instance.worldToObject.sampleCount() >= 2) {
        return instance.worldToObject.evaluate(0.5f).inverse();
    }
    return instance.objectToWorld.evaluate(0.f);
}

// The same test as in reportedTransform. Keep the two in step: the "animated" attribute tells a
// reader that the transform beside it is the one from mid-motion.
bool isAnimated(SceneInstance const& instance) {
    return instance.worldToObject.sampleCount() >= 2;
}

// Mixes three sources: the host's additionalInfo, queries to the system made at the moment of the
// call, and constants. "devel_enviro", "legacy_build" and "build_type" are fixed values that don't
// depend on the session.
void addInfo(XmlWriterNode& root, InternalInterface const& session) {
    XmlWriterNode& info = root.addChild("info", "");
    ICore::AdditionalInfo const& host = session.additionalInfo;
    info.addChild("timestamp", Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME));
    info.addChild("build_name", String(coreLibVersion()));
    info.addChild("build_timestamp", String(coreBuildTimestamp()));
    info.addChild("devel_enviro", flag(false));
    info.addChild("cpu_type", getCpuInfo());
    info.addChild("system_threads", Utils::getLogicalProcessorCount());
    info.addChild("filename", host.sceneFile.genericStr());
    info.addChild("frame", host.frame);
    info.addChild("camera", host.camera);
    info.addChild("outputFile", host.outputFile.genericStr());
    // A session may have no frame buffer; the element is then still written, with empty text.
    info.addChild("renderstamp", session.frameBuffer ? session.frameBuffer->renderStamp().text() : String());
    info.addChild("phys_memory_size", static_cast<unsigned long long>(getPhysicalMemorySize()));
    SystemProcessorInformation const processors = getSystemProcessorInformation();
    info.addChild("processors", processors.packages);
    info.addChild("logical_cores", processors.logicalCores);
    info.addChild("physical_cores", processors.physicalCores);
    // A failed query doesn't stop the report: its error text takes the place of the system's name,
    // after "Undetected: ".
    Expected<String, String> const os = getOsInfoString();
    info.addChild("os_info", os ? os.value() : String("Undetected: ") + os.error());
    info.addChild("legacy_build", flag(false));
    info.addChild("build_type", String("release"));
}

void addTimes(XmlWriterNode& root, Stats const& stats) {
    struct Entry {
        char const* name;
        RenderPhase phase;
    };
    static constexpr Entry ENTRIES[] = {
        {"parsing", RenderPhase::PARSING},        {"displacement", RenderPhase::DISPLACEMENT},
        {"geometry", RenderPhase::GEOMETRY},      {"light", RenderPhase::LIGHT_PRECOMPUTE},
        {"secondary", RenderPhase::SECONDARY_GI}, {"primary", RenderPhase::PRIMARY_GI},
        {"render", RenderPhase::RENDERING},       {"cleanup", RenderPhase::SAVING},
    };
    XmlWriterNode& times = root.addChild("times", "");
    for (Entry const& entry : ENTRIES) {
        times.addChild("time", static_cast<long long>(stats.getRenderPhaseTime(entry.phase)))
            .addAttribute("name", String(entry.name));
    }
    // The total runs over the enumeration, not over ENTRIES, so a phase without an entry of its
    // own still counts. Phase 0 is left out.
    long long total = 0;
    for (int phase = 1; phase < RENDER_PHASE_COUNT; ++phase) {
        total += stats.getRenderPhaseTime(RenderPhase(phase));
    }
    times.addChild("time", total).addAttribute("name", String("total"));
}

// The number of pixels of the render region; an end of 0 is the image's width or height.
std::int64_t regionArea(Abstract::Settings const& settings) {
    // A local copy, so filling in the open ends leaves the settings alone. Each axis is handled by
    // itself: with a 640 x 480 image, a region from (100, 0) to (0, 0) ends at (640, 480) and has
    // 540 * 480 = 259200 pixels.
    Bucket region = settings.getRenderRegion();
    Pixel const image = settings.getImageSize();
    if (region.end.x == 0) {
        region.end.x = image.x;
    }
    if (region.end.y == 0) {
        region.end.y = image.y;
    }
    // Widened before the multiplication: 50000 x 50000 pixels are 2.5 billion, more than a 32-bit
    // int holds.
    return std::int64_t(region.end.x - region.start.x) * std::int64_t(region.end.y - region.start.y);
}

// Milliseconds of a phase, at least 1.
float divisorOf(std::int64_t const milliseconds) {
    // The lower limit keeps the rates finite for a phase that took no measurable time.
    return milliseconds > 1 ? float(milliseconds) : 1.f;
}

// Writes the plain counters first, then the rates derived from them. Every value becomes a "stat"
// element told apart by its "name" attribute.
void addStats(XmlWriterNode& root, InternalInterface const& session) {
    Stats const& stats = *session.stats;
    struct Entry {
        char const* name;
        Statistic id;
    };
    static constexpr Entry COUNTERS[] = {
        {"unique_primitives", Statistic::PRIMITIVES_UNIQUE},
        {"primitives", Statistic::PRIMITIVES_INSTANCED},
        {"materials", Statistic::MATERIALS},
        {"instances", Statistic::INSTANCES},
        {"geometry_groups", Statistic::GEOMETRY_GROUPS},
        {"samples", Statistic::SAMPLES},
        {"passes", Statistic::PASSES},
        {"rays", Statistic::RAYS},
        {"portals", Statistic::PORTALS},
        {"light_shaders", Statistic::LIGHT_SHADERS},
        {"lights", Statistic::AREA_LIGHTS},
        {"light_groups", Statistic::LIGHT_GROUPS},
        {"hd_records", Statistic::RADIANCE_CACHE_RECORDS},
        {"hd_interpolations", Statistic::RADIANCE_CACHE_LOOKUPS},
        {"hd_rejected", Statistic::RADIANCE_CACHE_REJECTED},
    };
    XmlWriterNode& node = root.addChild("stats", "");
    auto const add = [&node](char const* const name, String const& value) {
        node.addChild("stat", value).addAttribute("name", String(name));
    };
    for (Entry const& entry : COUNTERS) {
        add(entry.name, counter(stats.getStatistic(entry.id)));
    }

    // Floats serve only the rates below; the counters above are printed from the integers, since a
    // float can't hold every whole number above 16777216.
    float const samples = float(stats.getStatistic(Statistic::SAMPLES));
    float const rays = float(stats.getStatistic(Statistic::RAYS));
    // Rays are set against the time of all four phases, while samples are set against rendering
    // alone. Times are in milliseconds, hence the factor 1000: 6 million rays in 3000 ms give 2
    // million rays per second.
    std::int64_t const lightingAndRender =
        stats.getRenderPhaseTime(RenderPhase::LIGHT_PRECOMPUTE) + stats.getRenderPhaseTime(RenderPhase::SECONDARY_GI) +
        stats.getRenderPhaseTime(RenderPhase::PRIMARY_GI) + stats.getRenderPhaseTime(RenderPhase::RENDERING);
    add("samples_per_pixel", toStr(samples / float(regionArea(*session.settings))));
    add("rays_per_sample", toStr(rays / samples));
    add("rays_per_second", toStr(rays * 1000.f / divisorOf(lightingAndRender)));
    add("samples_per_second", toStr(samples * 1000.f / divisorOf(stats.getRenderPhaseTime(RenderPhase::RENDERING))));
    add("embree_elements", counter(stats.getStatistic(Statistic::EMBREE_ELEMENTS)));
}

void addGroup(XmlWriterNode& geometry, GeometryGroup const& group) {
    XmlWriterNode& node = geometry.addChild("geometry_group", "");
    node.addAttribute("num_instances", group.numInstances());
    node.addAttribute("num_primitives", group.numPrimitives());
    node.addAttribute("bbox", boxText(group.objectBox));
    node.addAttribute("id", group.id);
    for (int k = 0; k < group.instances.size(); ++k) {
        // Indices 0 to 9999 are written. A group of exactly 10000 instances therefore ends without
        // the marker, one of 10001 gets it; "num_instances" holds the full count either way.
        if (k >= MAX_REPORTED_INSTANCES) {
            node.addChild("rest_of_instances_omitted", "");
            return;
        }
        SceneInstance const& instance = *group.instances[k];
        node.addChild("instance", transformText(reportedTransform(instance)))
            .addAttribute("num_materials", instance.nextMaterialId())
            .addAttribute("animated", flag(isAnimated(instance)));
    }
}

void addScene(XmlWriterNode& root, Scene const& scene) {
    XmlWriterNode& node = root.addChild("scene", "");
    XmlWriterNode& geometry = node.addChild("geometry", "");
    // Pointers are copied so that sorting leaves the scene's own order untouched.
    std::vector<GeometryGroup const*> groups(scene.geometryGroups.begin(), scene.geometryGroups.end());
    // Fewest instances first, then fewest primitives: (2, 10), (1, 500), (1, 20) come out as (1,
    // 20), (1, 500), (2, 10). Groups equal in both numbers may come in any order, as std::sort
    // isn't stable.
    std::sort(groups.begin(), groups.end(), [](GeometryGroup const* const a, GeometryGroup const* const b) {
        if (a->numInstances() != b->numInstances()) {
            return a->numInstances() < b->numInstances();
        }
        return a->numPrimitives() < b->numPrimitives();
    });
    for (GeometryGroup const* const group : groups) {
        addGroup(geometry, *group);
    }
    node.addChild("sun", "").addAttribute("active", flag(scene.sun.active));
}

// Booleans are spelled "true" and "false" here, unlike the "1" and "0" of flag. Of a vector's four
// components only the first three are printed.
String settingText(Abstract::Settings::Property const& property) {
    switch (property.type) {
    case PropertyType::INT:
        return toStr(property.getInt());
    case PropertyType::FLOAT:
        return toStr(property.getFloat());
    case PropertyType::BOOL:
        return String(property.getBool() ? "true" : "false");
    case PropertyType::VEC3: {
        Float4 const value = property.getVec3();
        return floats({value[0], value[1], value[2]});
    }
    case PropertyType::STR:
        return String(property);
    default:
        throw Exception(String(StopText::REPORT_PROPERTY_TYPE));
    }
}

void addSettings(XmlWriterNode& root, Abstract::Settings const& settings) {
    XmlWriterNode& node = root.addChild("settings", "");
    for (int k = 0; k < PropertyDescriptor::descriptorsCount(); ++k) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(k);
        // Tested before the value is read, so a setting that isn't reported can have a type
        // settingText would throw on.
        if (!descriptor->flags.has(PropertyFlag::Reported)) {
            continue;
        }
        node.addChild("property", settingText(settings.get(descriptor->id))).addAttribute("name", descriptor->name);
    }
}

// Copies the top-level elements of the host's XML; text that does not parse gives an empty
// "host".
void addHost(XmlWriterNode& root, String const& hostXml) {
    // Added before the parsing, so bad host text leaves an empty element instead of none. The
    // element is missing only when the host gave no text, which buildRenderReport checks.
    XmlWriterNode& node = root.addChild("host", "");
    try {
        XmlReaderNode const document(hostXml);
        for (XmlReaderNode const* element = document.getFirstChild(); element; element = element->getNextSibling()) {
            node.addTree(*element);
        }
    } catch (Exception const&) {
        return;
    }
}

} // namespace

// The session's stats, scene and settings are dereferenced unchecked and must be set; the frame
// buffer may be null.
XmlWriterNode buildRenderReport(InternalInterface const& session) {
    XmlWriterNode root("tessra_report", "");
    addInfo(root, session);
    addTimes(root, *session.stats);
    addStats(root, session);
    addScene(root, *session.scene);
    addSettings(root, *session.settings);
    if (!session.additionalInfo.hostData.isEmpty()) {
        addHost(root, session.additionalInfo.hostData);
    }
    return root;
}

void writeRenderReport(InternalInterface const& session, FilePath const& path) {
    // Outside the try block on purpose of scope: an exception from building the report, such as
    // the one for an unprintable setting type, reaches the caller, and the target file hasn't been
    // touched yet.
    String const text = buildRenderReport(session).toString(true);
    String::CharArray<char> const bytes = Unix::toSystemText(text);
    // Written beside the target and renamed over it when complete: a failed write keeps the old report.
    try {
        Io::replaceFile(path, [&](Io::OutputFile opened) {
            Io::FileOutputStream file(std::move(opened));
            // The count includes the terminating zero, which doesn't belong in the file: "abc"
            // counts 4 and writes 3 bytes. The maximum turns a count of 0 into a length of 0
            // instead of -1.
            file.write(bytes.cStr(), std::max(bytes.count() - 1, 0));
            // Buffered bytes that don't reach the file fail here, with the system's reason.
            file.flush();
            // Closed inside the callback, so the stream has let go of the file before replaceFile
            // renames it.
            file.close();
        });
    } catch (Exception const& error) {
        // The logger is optional. With or without one the exception ends here, so the caller sees
        // a normal return.
        if (session.logger) {
            session.logger->log(LogMessage(LogMessage::Type::Error, LogMessage::ID_RENDER_REPORT_NOT_WRITTEN,
                                           String("Could not write the render report to ") + path.genericStr() + ": " +
                                               error.getMessage(),
                                           String()));
        }
    }
}

} // namespace Tessra
