#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Function.h"
#include "base/common/Object.h"
#include "base/string/String.h"

namespace Tessra {

// The read-only view of one element of a parsed XML document. The node made from the text (the top
// node) stands for the document itself and owns the whole tree; its children are the document's
// top-level elements. Only elements become children: text, CDATA sections, comments, declarations
// and processing instructions never do. Child and attribute names match without regard to the
// case of the letters A to Z.
//
// Pointers and references handed out by the accessors, iterators and enumerations stay valid until
// the top node is destroyed, also when the top node is moved to another object. A tree never
// changes after construction, so any number of threads may read it at once.
//
// Every accessor needs a node that holds a tree (isValid()); on an empty node it throws Exception.
class XmlReaderNode : public Noncopyable {
public:
    struct XmlReaderNodeImpl;

    // The range of the child elements of one name, in document order.
    class NodeIteratorHolder {
    public:
        class NodeIterator {
        public:
            explicit NodeIterator(XmlReaderNode const* current) noexcept : mCurrent(current) {}

            XmlReaderNode const& operator*() const noexcept { return *mCurrent; }
            XmlReaderNode const* operator->() const noexcept { return mCurrent; }

            // Moves to the next sibling of the same name, or to the end.
            NodeIterator& operator++();

            bool operator==(NodeIterator const& other) const noexcept { return mCurrent == other.mCurrent; }
            bool operator!=(NodeIterator const& other) const noexcept { return mCurrent != other.mCurrent; }

        private:
            XmlReaderNode const* mCurrent;
        };

        NodeIteratorHolder(XmlReaderNode const* parent, String const& name);

        NodeIterator begin() const;
        NodeIterator end() const noexcept { return NodeIterator(nullptr); }

    private:
        XmlReaderNode const* mParent;
        String mName;
    };

    // An empty node.
    XmlReaderNode() noexcept;

    // Parses the text. Text that is not well-formed XML, or that nests elements deeper than
    // MAX_NESTING_DEPTH levels, throws Exception with a message that names the fault and where it
    // lies; nothing of the failed parse is kept. The caller's text is left untouched.
    explicit XmlReaderNode(String const& xml);

    // Wraps an implementation and owns it; used while a tree is built.
    explicit XmlReaderNode(XmlReaderNodeImpl* impl) noexcept;

    // Takes the other node's tree; the other node becomes empty.
    XmlReaderNode(XmlReaderNode&& other) noexcept;

    // Exchanges the trees of the two nodes.
    XmlReaderNode& operator=(XmlReaderNode&& other) noexcept;

    ~XmlReaderNode();

    bool isValid() const noexcept { return mImpl.get() != nullptr; }

    // The element's name; empty for the top node.
    String getName() const;

    // The element's first text, decoded, with its white space as written; empty when it has none.
    // Text after a child element counts only when no text came before it; CDATA never counts.
    String getValue() const;

    // Stores the value of the first attribute of that name in `value` and returns true; returns
    // false and leaves `value` untouched when there is none.
    bool tryGetAttribute(String const& name, String& value) const;

    // The number of attributes, repeated names included.
    int getNumAttributes() const;

    // The first child element of that name, or null.
    XmlReaderNode const* getChild(String const& name) const;

    XmlReaderNode const* getFirstChild() const;

    // The next child element of the same parent; null after the last one and for the top node.
    XmlReaderNode const* getNextSibling() const;

    int getNumChildren() const;

    // The node that holds this one among its children; null for the top node.
    XmlReaderNode const* getParent() const;

    // Calls fn for every child element in document order; with a name, for those of that name.
    void enumerateChildren(Function<void(XmlReaderNode const&)> const& fn) const;
    void enumerateChildren(String const& name, Function<void(XmlReaderNode const&)> const& fn) const;

    // Calls fn(name, value) for every attribute in document order, repeated names included.
    void enumerateAttributes(Function<void(String const&, String const&)> const& fn) const;

    NodeIteratorHolder getAllChildren(String const& name) const;

    // The deepest nesting of elements that a document may have. Parsing and every walk over a tree
    // recurse once per level, so deeper outside input is refused rather than left to exhaust the
    // stack.
    static constexpr int MAX_NESTING_DEPTH = 1000;

private:
    XmlReaderNodeImpl const& impl() const;
    void adoptChildren() noexcept;

    AutoPtr<XmlReaderNodeImpl> mImpl;
};

} // namespace Tessra
