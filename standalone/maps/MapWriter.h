#pragma once

#include "base/common/SharedPtr.h"
#include "base/math/Dir.h"
#include "base/string/String.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class ColorOrMap;
class IResourceManager;
class UvMapper;
class XmlWriterNode;

namespace Abstract {
class Map;
} // namespace Abstract

// Writes one map's "map" element for an export in the vocabulary the material parser reads:
// the class word, then the children in the order of the map's table. Required values are written
// always; an optional value only when it differs bit for bit from its default, so that the parser
// rebuilds exactly the stored value. Numbers are written as float texts that read back bit for bit.
// Used on the exporting thread only, for one element.
class MapWriter {
public:
    // `mapper` is the mapper the map was built with.
    MapWriter(IResourceManager& manager, XmlWriterNode& element, UvMapper const& mapper);

    // The "class" attribute.
    void classWord(wchar_t const* word);

    // The "uvMap" child unless the mapper is the default one, which a definition read back from a
    // library gets without it.
    void uvMap();
    bool hasDefaultMapper() const;

    // A required value.
    void value(wchar_t const* name, float value);
    void value(wchar_t const* name, Rgb const& value);
    void value(wchar_t const* name, Dir const& value);
    // Optional values.
    void value(wchar_t const* name, float value, float defaultValue);
    void value(wchar_t const* name, Rgb const& value, Rgb const& defaultValue);
    void value(wchar_t const* name, Dir const& value, Dir const& defaultValue);
    void value(wchar_t const* name, bool value, bool defaultValue);
    void value(wchar_t const* name, std::int32_t value, std::int32_t defaultValue);

    // A required enumeration value as its word.
    template <typename E>
    void word(wchar_t const* const name, E const value) {
        addLeaf(name, Detail::enumToString(value));
    }

    // An optional one.
    template <typename E>
    void word(wchar_t const* const name, E const value, E const defaultValue) {
        if (value != defaultValue) {
            word(name, value);
        }
    }

    // A colour-or-map child; `scalar` when the map reads the child as one number.
    void input(wchar_t const* name, ColorOrMap const& input, bool scalar);
    // A child that holds only a map (read for the map alone); nothing when `map` is empty.
    void map(wchar_t const* name, SharedPtr<Abstract::Map> const& map);

    // The element's own text: a colour.
    void elementValue(Rgb const& value);

    // A new child element of the map's element, for groups and lists.
    XmlWriterNode& child(wchar_t const* name);

    IResourceManager& manager() const { return mManager; }

private:
    void addLeaf(wchar_t const* name, String const& text);

    IResourceManager& mManager;
    XmlWriterNode& mElement;
    UvMapper const& mMapper;
};

} // namespace Tessra
