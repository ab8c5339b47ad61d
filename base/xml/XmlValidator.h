#pragma once

#include "base/common/Flags.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <initializer_list>

namespace Tessra {

class XmlReaderNode;

// What an element or attribute of a parsed tree must look like. The value kinds apply to element
// and attribute values, LEAF and NO_ATTRIBUTES to elements, MANDATORY to attributes. COMPOUND and
// STRING only describe and check nothing.
enum class XmlValidatorFlags : unsigned {
    COMPOUND = 0x1,
    STRING = 0x2,
    FLOAT = 0x4,       // one decimal number
    UINT = 0x8,        // an unsigned integer
    COLOR = 0x10,      // three numbers separated by spaces
    VECTOR = 0x20,     // three numbers separated by spaces
    BOOL = 0x40,       // "1", "0", "true" or "false"
    LEAF = 0x80,       // no child elements
    NO_ATTRIBUTES = 0x100,
    MANDATORY = 0x200, // the attribute must be present
};

TESSRA_FLAGS_OPERATORS(XmlValidatorFlags)

// Checks the elements of a parsed tree, one at a time, against what their reader expects. Every
// failed check throws Exception whose message names the validator, the file and the path of the
// element in the tree; the first failure ends the validation. Element and attribute names match
// without regard to the case of the letters A to Z. A validator keeps only its name and file, so
// checks may run in any order, as often as needed.
class XmlValidator : public Object {
public:
    // A child that must occur at least `min` and at most `max` times; its flags apply to each one.
    struct AllowedChild {
        AllowedChild(String const& childName, int minCount, int maxCount, Flags<XmlValidatorFlags> childFlags)
            : name(childName), min(minCount), max(maxCount), flags(childFlags) {}

        // Name order without regard to case; a name that is a prefix of another comes first.
        bool operator<(AllowedChild const& other) const noexcept;

        String name;
        int min;
        int max;
        Flags<XmlValidatorFlags> flags;
    };

    struct AllowedAttribute {
        AllowedAttribute(String const& attributeName, Flags<XmlValidatorFlags> attributeFlags)
            : name(attributeName), flags(attributeFlags) {}

        bool operator<(AllowedAttribute const& other) const noexcept;

        String name;
        Flags<XmlValidatorFlags> flags;
    };

    XmlValidator(String const& name, FilePath const& file);

    // Checks LEAF, NO_ATTRIBUTES and the value kinds of one element.
    void validateNode(XmlReaderNode const& element, Flags<XmlValidatorFlags> flags) const;

    // Checks the element's children against the list (unknown names, then the counts, in name
    // order) and runs validateNode on each listed child with its entry's flags. When two entries
    // share a name, the first one counts.
    void validateChildren(XmlReaderNode const& element, std::initializer_list<AllowedChild> const& allowed) const;

    // Checks the element's attributes against the list: unknown names and value kinds in document
    // order, then missing mandatory and repeated attributes in name order.
    void validateAttributes(XmlReaderNode const& element, std::initializer_list<AllowedAttribute> const& allowed) const;

    // Throws the validation exception for the element: "ERROR in <name> file: <message>", the file
    // name and the element's path from its top-level element down, one indented line per level.
    [[noreturn]] void fail(XmlReaderNode const& element, String const& message) const;

private:
    String mName;
    FilePath mFile;
};

} // namespace Tessra
