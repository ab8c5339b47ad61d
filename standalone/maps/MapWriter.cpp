/*
 * Fills one XML element with the settings of a map, as an attribute, as its own text or as child
 * elements. Children are added as the methods are called, so the caller's order of calls decides
 * their order. Plain values reach addLeaf as finished text, while colour-or-map inputs go to the
 * resource manager together with a new child. The writer keeps references to the manager, the
 * element and the mapper, so all three must outlive it.
 */
#include "standalone/maps/MapWriter.h"

#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/maps/SameBits.h"
#include "standalone/maps/UvMapperNode.h"

namespace Tessra {

MapWriter::MapWriter(IResourceManager& manager, XmlWriterNode& element, UvMapper const& mapper)
    : mManager(manager), mElement(element), mMapper(mapper) {}

void MapWriter::classWord(wchar_t const* const word) {
    mElement.addAttribute("class", String(word));
}

void MapWriter::uvMap() {
    if (!hasDefaultMapper()) {
        writeUvMapper(mMapper, mElement.addChild("uvMap", String()));
    }
}

bool MapWriter::hasDefaultMapper() const {
    return isDefaultMapper(mMapper);
}

void MapWriter::value(wchar_t const* const name, float const value) {
    addLeaf(name, exportText(value));
}

void MapWriter::value(wchar_t const* const name, Rgb const& value) {
    addLeaf(name, exportText(value));
}

void MapWriter::value(wchar_t const* const name, Dir const& value) {
    addLeaf(name, exportText(value));
}

void MapWriter::value(wchar_t const* const name, float const value, float const defaultValue) {
    // A plain != would treat -0 and 0 as equal; by bits, a stored -0 with the default 0 is still
    // written.
    if (!sameBits(value, defaultValue)) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, Rgb const& value, Rgb const& defaultValue) {
    // The channels are packed into Dir values for the bitwise test; one differing channel writes
    // the whole colour.
    if (!sameBits(Dir(value.r, value.g, value.b), Dir(defaultValue.r, defaultValue.g, defaultValue.b))) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, Dir const& value, Dir const& defaultValue) {
    if (!sameBits(value, defaultValue)) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, bool const value, bool const defaultValue) {
    if (value != defaultValue) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, std::int32_t const value, std::int32_t const defaultValue) {
    if (value != defaultValue) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::input(wchar_t const* const name, ColorOrMap const& input, bool const scalar) {
    // The child is created with an empty text before the manager receives it.
    mManager.requestColorOrMap(input, scalar, child(name));
}

void MapWriter::map(wchar_t const* const name, SharedPtr<Abstract::Map> const& map) {
    if (map) {
        // A map is present here, so black merely fills the constant's place in ColorOrMap.
        input(name, ColorOrMap(map, Rgb(0.f)), true);
    }
}

void MapWriter::elementValue(Rgb const& value) {
    mElement.setValue(exportText(value));
}

XmlWriterNode& MapWriter::child(wchar_t const* const name) {
    return mElement.addChild(String(name), String());
}

void MapWriter::addLeaf(wchar_t const* const name, String const& text) {
    mElement.addChild(String(name), text);
}

} // namespace Tessra
