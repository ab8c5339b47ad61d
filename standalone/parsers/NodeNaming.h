#pragma once

#include "base/string/String.h"
#include "renderer/api/ExcludedNodes.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// Turns the names of scene nodes into numeric node handles, one id per distinct name (letter case
// matters), from 1 upwards; 0 stays free for "no node". One naming serves a whole scene, so an
// instance and every include or exclude list that names it agree on its id. Thread-safe.
class NodeNaming {
public:
    NodeNaming() = default;
    NodeNaming(NodeNaming const&) = delete;
    NodeNaming& operator=(NodeNaming const&) = delete;

    // The name's id; a new name gets the next one.
    std::uint64_t getId(String const& name);

private:
    std::map<String, std::uint64_t> mIds;
    std::uint64_t mNextId = 1;
    mutable std::mutex mMutex;
};

// Reads a list element whose children are all "included" or all "excluded" leaves, each naming one
// node, into the core's node list (one entry per child, in document order). The element may carry
// no attributes. Failures are the validator's exceptions; a list that fails names no node.
ExcludedNodes parseExcludeList(XmlValidator& validator, XmlReaderNode const& list, NodeNaming& naming);

} // namespace Tessra
