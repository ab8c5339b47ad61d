/*
 * Hands out numeric ids for node names and builds include or exclude lists from them, one id per
 * child element, through a naming that the caller shares between lists.
 */
#include "standalone/parsers/NodeNaming.h"

#include "base/common/Function.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"

#include <climits>

namespace Tessra {

std::uint64_t NodeNaming::getId(String const& name) {
    std::lock_guard<std::mutex> const guard(mMutex);
    // A single lookup either finds the name or stores it with mNextId; a known name leaves the
    // counter alone, so A, B, A yields 1, 2, 1.
    auto const [entry, inserted] = mIds.try_emplace(name, mNextId);
    if (inserted) {
        ++mNextId;
    }
    return entry->second;
}

ExcludedNodes parseExcludeList(XmlValidator& validator, XmlReaderNode const& list, NodeNaming& naming) {
    using F = XmlValidatorFlags;
    validator.validateNode(list, Flags<F>(F::COMPOUND) | F::NO_ATTRIBUTES);
    Flags<F> const leaf = F::STRING | F::LEAF;
    validator.validateChildren(list, {XmlValidator::AllowedChild("included", 0, INT_MAX, leaf),
                                      XmlValidator::AllowedChild("excluded", 0, INT_MAX, leaf)});
    bool const included = list.getChild("included") != nullptr;
    bool const excluded = list.getChild("excluded") != nullptr;
    // Equal flags cover both bad cases: two trues for a mixed list, two falses for an empty one.
    if (included == excluded) {
        validator.fail(list,
                       "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither.");
    }

    ExcludedNodes result;
    result.include = included;
    list.enumerateChildren(makeWrapperFunction([&result, &naming](XmlReaderNode const& child) {
        // The pointer carries the id as its value and addresses no object.
        result.nodes.push(reinterpret_cast<void*>(static_cast<std::uintptr_t>(naming.getId(child.getValue()))));
    }));
    return result;
}

} // namespace Tessra
