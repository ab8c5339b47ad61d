#include "standalone/maps/MapWriter.h"

#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/misc/UvMapper.h"
#include "renderer/misc/io/ExportText.h"
#include "renderer/scene/materials/maps/ColorOrMap.h"
#include "standalone/maps/UvMapperNode.h"

#include <bit>

namespace Tessra {

namespace {

bool sameBits(float const a, float const b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool sameBits(float const ax, float const ay, float const az, float const bx, float const by,
              float const bz) noexcept {
    return sameBits(ax, bx) && sameBits(ay, by) && sameBits(az, bz);
}

} // namespace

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
    if (!sameBits(value, defaultValue)) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, Rgb const& value, Rgb const& defaultValue) {
    if (!sameBits(value.r, value.g, value.b, defaultValue.r, defaultValue.g, defaultValue.b)) {
        addLeaf(name, exportText(value));
    }
}

void MapWriter::value(wchar_t const* const name, Dir const& value, Dir const& defaultValue) {
    if (!sameBits(value.x, value.y, value.z, defaultValue.x, defaultValue.y, defaultValue.z)) {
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
    mManager.requestColorOrMap(input, scalar, child(name));
}

void MapWriter::map(wchar_t const* const name, SharedPtr<Abstract::Map> const& map) {
    if (map) {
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
