#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/string/FloatText.h"
#include "base/string/String.h"
#include "base/string/ToStr.h"

#include <type_traits>

namespace Tessra {

class XmlReaderNode;

namespace Detail {

// The text of a value in an element or attribute: a float in its float text (it reads back as the
// same float), anything else as toStr writes it.
template <typename T>
String xmlValueText(T const& value) {
    if constexpr (std::is_same_v<T, float>) {
        return floatText(value);
    } else {
        return toStr(value);
    }
}

} // namespace Detail

// An XML element built in memory and printed as text: a name, a text value (empty means none),
// attributes in the order added (a name may repeat) and child elements in the order added. Names
// are printed exactly as set; nothing is validated. A tree only grows until it is destroyed, and
// printing does not change it.
//
// Printed text has no declaration. Indented, every element line starts with one tab per level and
// ends with a line feed, and one more line feed follows the last line; compact text has neither
// tabs nor line feeds. An element with both a value and children prints the value on a line of
// its own, one level deeper than the element.
class XmlWriterNode : public Noncopyable {
public:
    struct XmlWriterNodeImpl;

    XmlWriterNode(String const& name, String const& value);

    // Takes the other node's element; the other node may then only be destroyed.
    XmlWriterNode(XmlWriterNode&& other) noexcept;

    ~XmlWriterNode();

    String const& getName() const;
    String const& getValue() const;
    void setValue(String const& value);

    // Appends an attribute and returns this node, so calls can be chained.
    XmlWriterNode& addAttribute(String const& name, String const& value);

    // The value's text (Detail::xmlValueText; a bool as "1" or "0").
    template <typename T>
        requires(!std::is_convertible_v<T const&, String>)
    XmlWriterNode& addAttribute(String const& name, T const& value) {
        return addAttribute(name, Detail::xmlValueText(value));
    }

    int getNumAttributes() const;

    // Appends a child element and returns it. The reference stays valid while the tree lives.
    XmlWriterNode& addChild(String const& name, String const& value);

    template <typename T>
        requires(!std::is_convertible_v<T const&, String>)
    XmlWriterNode& addChild(String const& name, T const& value) {
        return addChild(name, Detail::xmlValueText(value));
    }

    int getNumChildren() const;

    // Appends a copy of a read element as the last child: its name, its value (the first text,
    // white space included), its attributes in document order and, recursively, its child
    // elements. Comments, CDATA sections and later texts are not copied.
    void addTree(XmlReaderNode const& element);

    // Prints the tree rooted at this node, indented or compact.
    String toString(bool indent) const;

private:
    AutoPtr<XmlWriterNodeImpl> mImpl;
};

} // namespace Tessra
