#pragma once

namespace Tessra {

// The core library's version text, as reports, the frame-buffer window and peers show it.
char const* coreLibVersion() noexcept;

} // namespace Tessra
