/*
 * Wraps malloc and free, turning a null result into std::bad_alloc; freeing null does nothing.
 */
#include "base/common/Memory.h"

#include <cstdlib>
#include <new>

namespace Tessra {

void* tessraMalloc(unsigned long size) {
    void* const p = std::malloc(size);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void tessraFree(void* p) noexcept {
    std::free(p);
}

} // namespace Tessra
