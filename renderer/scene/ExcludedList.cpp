/*
 * Copies a host's node list into an address-ordered set, which drops duplicates.
 */
#include "renderer/scene/ExcludedList.h"

namespace Tessra {

ExcludedList::ExcludedList(ExcludedNodes const& source) {
    for (void* const node : source.nodes) {
        nodes.insert(node);
    }
    include = source.include;
}

} // namespace Tessra
