#pragma once

namespace Tessra {

// The one allocation pair of the system: memory that crosses a library boundary is always taken
// and given back through these. tessraMalloc throws std::bad_alloc when no memory is left.
void* tessraMalloc(unsigned long size);
void tessraFree(void* p) noexcept;

} // namespace Tessra
