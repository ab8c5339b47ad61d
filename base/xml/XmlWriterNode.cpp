/*
 * Builds an XML element tree in memory and prints it through a short-lived rapidxml document. Each
 * node keeps its texts, attributes and children in its implementation object; the add methods
 * append there, and addTree feeds a parsed element through those same methods. Printing walks the
 * tree recursively, making parser nodes that borrow the tree's strings. Document and borrowed
 * pointers both end within toString, so the tree must merely stay unchanged during that call.
 */
#include "base/xml/XmlWriterNode.h"

#include "base/common/Function.h"
#include "base/common/Memory.h"
#include "base/common/Stack.h"
#include "base/xml/WideRapidXml.h"
#include "base/xml/XmlReaderNode.h"

#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <string>
#include <utility>

namespace Tessra {

namespace {

using XmlDocument = rapidxml::xml_document<wchar_t>;
using XmlNode = rapidxml::xml_node<wchar_t>;

void* allocatePoolBlock(std::size_t const size) {
    return tessraMalloc(size);
}

// Partner of allocatePoolBlock: the pool must give a block back to the allocator it came from, so
// change the two together.
void freePoolBlock(void* const block) {
    tessraFree(block);
}

} // namespace

struct XmlWriterNode::XmlWriterNodeImpl : Object {
    XmlWriterNodeImpl(String const& elementName, String const& elementValue)
        : name(elementName), value(elementValue) {}

    String name;
    String value;
    Stack<std::pair<String, String>> attributes;
    // Each child lives in a block of its own, so references to it survive later additions.
    Stack<AutoPtr<XmlWriterNode>> children;

    // Builds the parser's nodes of this subtree in the document's pool. They point straight at the
    // texts of this tree; nothing is copied.
    XmlNode* outputNode(XmlDocument& document) const {
        XmlNode* const element = document.allocate_node(rapidxml::node_element);
        element->name(name.wideStr(), std::size_t(name.length()));
        // rapidxml prints an element's own value only when it has no child nodes. With children
        // the value therefore becomes a data node, placed ahead of them: value "t" and child b in
        // element a print compactly as <a>t<b/></a>.
        if (!children.empty() && !value.isEmpty()) {
            XmlNode* const text = document.allocate_node(rapidxml::node_data);
            text->value(value.wideStr(), std::size_t(value.length()));
            element->append_node(text);
        } else {
            element->value(value.wideStr(), std::size_t(value.length()));
        }
        for (std::pair<String, String> const& attribute : attributes) {
            element->append_attribute(document.allocate_attribute(
                attribute.first.wideStr(), attribute.second.wideStr(), std::size_t(attribute.first.length()),
                std::size_t(attribute.second.length())));
        }
        // The same document is handed down, so the nodes of the whole subtree come from one pool
        // and are released together with it.
        for (AutoPtr<XmlWriterNode> const& child : children) {
            element->append_node(child->mImpl->outputNode(document));
        }
        return element;
    }
};

XmlWriterNode::XmlWriterNode(String const& name, String const& value)
    : mImpl(makeAutoPtr<XmlWriterNodeImpl>(name, value)) {}

// Defaulted here, like the destructor, because the implementation type is complete only in this
// source; the header just declares it.
XmlWriterNode::XmlWriterNode(XmlWriterNode&& other) noexcept = default;

XmlWriterNode::~XmlWriterNode() = default;

String const& XmlWriterNode::getName() const {
    return mImpl->name;
}

String const& XmlWriterNode::getValue() const {
    return mImpl->value;
}

// Whether the value becomes a text node is decided on printing, so it may be set before or after
// children are added.
void XmlWriterNode::setValue(String const& value) {
    mImpl->value = value;
}

XmlWriterNode& XmlWriterNode::addAttribute(String const& name, String const& value) {
    mImpl->attributes.push(std::pair<String, String>(name, value));
    return *this;
}

int XmlWriterNode::getNumAttributes() const {
    return mImpl->attributes.size();
}

XmlWriterNode& XmlWriterNode::addChild(String const& name, String const& value) {
    mImpl->children.push(makeAutoPtr<XmlWriterNode>(name, value));
    return *mImpl->children.back();
}

int XmlWriterNode::getNumChildren() const {
    return mImpl->children.size();
}

// Recursion goes down one level per call while the loop walks the siblings. Adding a read element
// a with children b and c appends a to this node, then b and c to the new a.
void XmlWriterNode::addTree(XmlReaderNode const& element) {
    XmlWriterNode& copy = addChild(element.getName(), element.getValue());
    element.enumerateAttributes(makeWrapperFunction(
        [&copy](String const& name, String const& value) { copy.addAttribute(name, value); }));
    for (XmlReaderNode const* child = element.getFirstChild(); child; child = child->getNextSibling()) {
        copy.addTree(*child);
    }
}

String XmlWriterNode::toString(bool const indent) const {
    XmlDocument document;
    // Must come before the first node is allocated: rapidxml does not allow changing the allocator
    // once its pool has been used.
    document.set_allocator(allocatePoolBlock, freePoolBlock);
    document.append_node(mImpl->outputNode(document));
    std::wstring printed;
    // The printer escapes markup characters in values and attribute values, but writes names as
    // they are.
    rapidxml::print(std::back_inserter(printed), document, indent ? 0 : rapidxml::print_no_indenting);
    return String(printed.c_str());
}

} // namespace Tessra
