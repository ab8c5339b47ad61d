/*
 * Builds the line for a failed run by the exception's dynamic type, so classes derived from
 * std::bad_alloc get the memory text too.
 */
#include "standalone/ErrorLine.h"

#include <new>

namespace Tessra {

std::string errorLine(std::exception const& error) {
    if (dynamic_cast<std::bad_alloc const*>(&error) != nullptr) {
        return "ERROR: Out of memory: the scene, its textures or the image with its render elements need more "
               "memory than this computer can give";
    }
    return std::string("ERROR: ") + error.what();
}

} // namespace Tessra
