/*
 * Turns XML text into a tree of XmlReaderNode objects laid over the parser's own nodes. The
 * constructor copies the text, checks its nesting, lets the parser split the copy and then builds
 * one wrapper per element; the accessors read through these wrappers. Only the top implementation
 * owns the text and the document, and the nodes below hold plain pointers into them, so none of
 * them may outlive it. Parent pointers are addresses of XmlReaderNode objects, which is why a move
 * has to renew them.
 */
#include "base/xml/XmlReaderNode.h"

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/common/Memory.h"
#include "base/string/ToStr.h"
#include "base/xml/WideRapidXml.h"
#include "base/xml/XmlNames.h"
#include "base/xml/XmlNestingCheck.h"

#include <algorithm>

namespace Tessra {

namespace {

using XmlNode = rapidxml::xml_node<wchar_t>;

// The parser's memory pool takes its blocks from here and returns them through freePoolBlock, so
// the two must stay a matching pair.
void* allocatePoolBlock(std::size_t const size) {
    return tessraMalloc(size);
}

void freePoolBlock(void* const block) {
    tessraFree(block);
}

// The parsed document: the text that the parser split in place and whose units every name and value
// points into, and the document with its memory pool.
struct XmlReaderRoot : Object {
    // The copy has one unit more than the text for the closing zero, by which the nesting check
    // and the parser find the end: "<a/>" takes 5 units. The allocator is set before parsing, when
    // the pool first needs blocks.
    explicit XmlReaderRoot(String const& xml) : text(xml.length() + 1) {
        std::copy_n(xml.wideStr(), xml.length(), text.data());
        text[xml.length()] = 0;
        document.set_allocator(allocatePoolBlock, freePoolBlock);
    }

    Array<wchar_t> text;
    rapidxml::xml_document<wchar_t> document;
};

// Must count exactly the nodes that build wraps, since the result sizes the array that build
// fills.
int countElements(XmlNode const& node) noexcept {
    int count = 0;
    for (XmlNode const* child = node.first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) {
            ++count;
        }
    }
    return count;
}

bool hasName(XmlNode const& node, String const& name) noexcept {
    return Detail::xmlNamesEqual(node.name(), int(node.name_size()), name.wideStr(), name.length());
}

// The line and column (both from 1) of a position in the text.
String describePosition(String const& xml, std::ptrdiff_t const offset) {
    int line = 1;
    int column = 1;
    // Keeps the loop inside the text; an offset equal to the length means that the parser stopped
    // at the very end.
    int const end = int(std::clamp<std::ptrdiff_t>(offset, 0, xml.length()));
    for (int i = 0; i < end; ++i) {
        if (xml[i] == L'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + toStr(line) + ", column " + toStr(column);
}

} // namespace

// What a node holds, kept apart from the node itself: moving an XmlReaderNode passes on only the
// pointer, and the array of children stays where it is.
struct XmlReaderNode::XmlReaderNodeImpl : Object {
    explicit XmlReaderNodeImpl(XmlNode* readNode) noexcept : node(readNode) {}

    Array<XmlReaderNode> children;
    // Set only in the top node.
    AutoPtr<XmlReaderRoot> root;
    // Borrowed from the root's document. In the top node it is null until the parse has succeeded.
    XmlNode* node;
    XmlReaderNode const* parent = nullptr;

    // Fills `children` completely before handing any entry out, so node objects never move once
    // they are reachable; then builds each child the same way, depth first.
    void build(XmlReaderNode const& self) {
        // The count uses the same type test as the loop below, so every entry receives an
        // implementation. The two later loops follow mImpl without a check and depend on that.
        children.resize(countElements(*node), false);
        int index = 0;
        for (XmlNode* child = node->first_node(); child; child = child->next_sibling()) {
            if (child->type() == rapidxml::node_element) {
                children[index++].mImpl = makeAutoPtr<XmlReaderNodeImpl>(child);
            }
        }
        for (XmlReaderNode& child : children) {
            child.mImpl->parent = &self;
        }
        for (XmlReaderNode& child : children) {
            child.mImpl->build(child);
        }
    }

    // This node's place among its parent's children.
    int indexInParent(XmlReaderNode const& self) const noexcept {
        // Needs a parent, and `self` must be the very entry in the parent's array, because the
        // index is the distance between addresses: the third child gives 2.
        return int(&self - parent->mImpl->children.data());
    }
};

XmlReaderNode::XmlReaderNode() noexcept = default;

XmlReaderNode::XmlReaderNode(String const& xml) : mImpl(makeAutoPtr<XmlReaderNodeImpl>(nullptr)) {
    mImpl->root = makeAutoPtr<XmlReaderRoot>(xml);
    XmlReaderRoot& root = *mImpl->root;
    // Has to run before the parse, which recurses once per level and also writes into the text
    // that this check walks.
    Detail::checkXmlNesting(root.text.data(), MAX_NESTING_DEPTH);
    try {
        root.document.parse<0>(root.text.data());
    } catch (rapidxml::parse_error const& error) {
        // The parser reports where it stopped; the text before that point keeps its positions. The
        // partly built document goes with mImpl as the exception leaves the constructor.
        std::ptrdiff_t const offset = error.where<wchar_t>() - root.text.data();
        throw Exception("The XML text is not well formed: " + String(error.what()) + " at " +
                        describePosition(xml, offset));
    }
    // The document is itself a node whose children are the top-level elements, so the tree is
    // built from it like from any element.
    mImpl->node = &root.document;
    mImpl->build(*this);
}

XmlReaderNode::XmlReaderNode(XmlReaderNodeImpl* const impl) noexcept : mImpl(impl) {
    adoptChildren();
}

XmlReaderNode::XmlReaderNode(XmlReaderNode&& other) noexcept : mImpl(std::move(other.mImpl)) {
    adoptChildren();
}

// After the exchange each side holds children that still point at the other object, so both must
// adopt. Direct children are enough: deeper nodes have parents inside arrays that did not move.
XmlReaderNode& XmlReaderNode::operator=(XmlReaderNode&& other) noexcept {
    std::swap(mImpl, other.mImpl);
    adoptChildren();
    other.adoptChildren();
    return *this;
}

XmlReaderNode::~XmlReaderNode() = default;

// The children of a node point back at the object that holds the node, so they follow it when it
// moves.
void XmlReaderNode::adoptChildren() noexcept {
    if (mImpl) {
        for (XmlReaderNode& child : mImpl->children) {
            child.mImpl->parent = this;
        }
    }
}

// The accessors reach the tree through here, which gives an empty node an exception instead of a
// null access.
XmlReaderNode::XmlReaderNodeImpl const& XmlReaderNode::impl() const {
    if (!mImpl) {
        throw Exception("The XML node is empty: it holds no parsed document");
    }
    return *mImpl;
}

// Reads up to the zero that the parser, run with flags 0, writes behind each name in the text
// copy.
String XmlReaderNode::getName() const {
    return String(impl().node->name());
}

String XmlReaderNode::getValue() const {
    return String(impl().node->value());
}

// The `false` argument asks for a match without regard to case. When a name repeats, the first
// attribute in document order wins.
bool XmlReaderNode::tryGetAttribute(String const& name, String& value) const {
    rapidxml::xml_attribute<wchar_t> const* const attribute =
        impl().node->first_attribute(name.wideStr(), std::size_t(name.length()), false);
    if (!attribute) {
        return false;
    }
    value = String(attribute->value());
    return true;
}

int XmlReaderNode::getNumAttributes() const {
    int count = 0;
    for (auto const* attribute = impl().node->first_attribute(); attribute; attribute = attribute->next_attribute()) {
        ++count;
    }
    return count;
}

XmlReaderNode const* XmlReaderNode::getChild(String const& name) const {
    for (XmlReaderNode const& child : impl().children) {
        if (hasName(*child.mImpl->node, name)) {
            return &child;
        }
    }
    return nullptr;
}

XmlReaderNode const* XmlReaderNode::getFirstChild() const {
    Array<XmlReaderNode> const& children = impl().children;
    return children.empty() ? nullptr : &children[0];
}

XmlReaderNode const* XmlReaderNode::getNextSibling() const {
    XmlReaderNodeImpl const& self = impl();
    // The top node stands in no array of siblings, and indexInParent would follow its null parent.
    if (!self.parent) {
        return nullptr;
    }
    int const next = self.indexInParent(*this) + 1;
    Array<XmlReaderNode> const& siblings = self.parent->mImpl->children;
    return next < siblings.size() ? &siblings[next] : nullptr;
}

int XmlReaderNode::getNumChildren() const {
    return impl().children.size();
}

XmlReaderNode const* XmlReaderNode::getParent() const {
    return impl().parent;
}

void XmlReaderNode::enumerateChildren(Function<void(XmlReaderNode const&)> const& fn) const {
    for (XmlReaderNode const& child : impl().children) {
        fn(child);
    }
}

void XmlReaderNode::enumerateChildren(String const& name, Function<void(XmlReaderNode const&)> const& fn) const {
    for (XmlReaderNode const& child : impl().children) {
        if (hasName(*child.mImpl->node, name)) {
            fn(child);
        }
    }
}

// Each call gets temporary strings, so `fn` must copy whatever it wants to keep.
void XmlReaderNode::enumerateAttributes(Function<void(String const&, String const&)> const& fn) const {
    for (auto const* attribute = impl().node->first_attribute(); attribute; attribute = attribute->next_attribute()) {
        fn(String(attribute->name()), String(attribute->value()));
    }
}

XmlReaderNode::NodeIteratorHolder XmlReaderNode::getAllChildren(String const& name) const {
    // Called only for its check, so that an empty node throws here and not later in begin(). The
    // range then keeps this node's address.
    impl();
    return NodeIteratorHolder(this, name);
}

XmlReaderNode::NodeIteratorHolder::NodeIteratorHolder(XmlReaderNode const* const parent, String const& name)
    : mParent(parent), mName(name) {}

// When no child matches, getChild returns null, which equals end(), and the range is empty.
XmlReaderNode::NodeIteratorHolder::NodeIterator XmlReaderNode::NodeIteratorHolder::begin() const {
    return NodeIterator(mParent->getChild(mName));
}

// Compares with the current node's name, since the iterator does not carry the name searched for;
// both are equal under the same fold. With children "a", "B", "A" it goes from index 0 past "B" to
// index 2. It must not be called at the end, where mCurrent is null.
XmlReaderNode::NodeIteratorHolder::NodeIterator& XmlReaderNode::NodeIteratorHolder::NodeIterator::operator++() {
    XmlReaderNodeImpl const& current = *mCurrent->mImpl;
    if (!current.parent) {
        mCurrent = nullptr;
        return *this;
    }
    Array<XmlReaderNode> const& siblings = current.parent->mImpl->children;
    for (int i = current.indexInParent(*mCurrent) + 1; i < siblings.size(); ++i) {
        XmlNode const& sibling = *siblings[i].mImpl->node;
        if (Detail::xmlNamesEqual(sibling.name(), int(sibling.name_size()), current.node->name(),
                                  int(current.node->name_size()))) {
            mCurrent = &siblings[i];
            return *this;
        }
    }
    mCurrent = nullptr;
    return *this;
}

} // namespace Tessra
