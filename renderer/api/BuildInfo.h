#pragma once

namespace Tessra {

// The date on which the core library was built, in the compiler's form ("Dec 13 2026").
char const* coreBuildDate() noexcept;

// The date and time of the build ("Dec 13 2026 12:00:00").
char const* coreBuildTimestamp() noexcept;

} // namespace Tessra
