#pragma once

namespace Tessra {

// The application's own settings, which configuration files and the settings list see like the
// built-in ones.
inline constexpr int RENDER_STAMP_SETTING_ID = 1001;
inline constexpr int RENDER_STAMP_USE_SETTING_ID = 1002;
inline constexpr char const* DEFAULT_RENDER_STAMP =
    "Tessra Renderer | %c | Time: %pt | Passes: %pp | Primitives: %si | Rays/s: %pr";

// Registers "renderstamp.use", then "renderStamp"; call after the core library has registered the
// built-in settings.
void registerAppSettings();

} // namespace Tessra
