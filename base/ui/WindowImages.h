#pragma once

// The images of the system's windows. A generator draws them at build time and the library holds
// each as a complete image file in memory, in words: decode one with
//   _wxConvertMemoryToBitmap(IMAGE_COMBOBOX, IMAGE_COMBOBOX_SIZE, wxBITMAP_TYPE_ANY)
// (base/ui/EmbeddedImages.h). Every NAME comes with NAME_SIZE, its length in bytes.

#define TESSRA_WINDOW_IMAGE(NAME)                                                                                      \
    extern unsigned int const NAME[];                                                                                  \
    extern int const NAME##_SIZE

namespace Tessra {

// Combo-box arrow: 15 × 20 PNG, 8-bit RGB.
TESSRA_WINDOW_IMAGE(IMAGE_COMBOBOX);

// Spinner arrows: 11 × 9 BMP files of 24 bits (378 bytes), normal, hover and pressed.
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_UPPER);
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_LOWER);
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_UPPER_HOVER);
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_LOWER_HOVER);
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_UPPER_CLICK);
TESSRA_WINDOW_IMAGE(IMAGE_SPINNER_LOWER_CLICK);

// Error-window icons: 20 × 20 PNG with alpha.
TESSRA_WINDOW_IMAGE(EICON_ERROR);
TESSRA_WINDOW_IMAGE(EICON_WARNING);
TESSRA_WINDOW_IMAGE(EICON_CLIPBOARD);
TESSRA_WINDOW_IMAGE(EICON_DISMISS);

// The product logo: 64 × 64 PNG with alpha.
TESSRA_WINDOW_IMAGE(TESSRA_LOGO_ICON);

// Frame-buffer toolbar: 20 × 20 PNG with alpha; the _DISABLED and _IDLE images are the inactive
// looks of their buttons.
TESSRA_WINDOW_IMAGE(IMAGE_CLIPBOARD);
TESSRA_WINDOW_IMAGE(IMAGE_SAVE);
TESSRA_WINDOW_IMAGE(IMAGE_DUPLICATE);
TESSRA_WINDOW_IMAGE(IMAGE_REFRESH);
TESSRA_WINDOW_IMAGE(IMAGE_ERASE);
TESSRA_WINDOW_IMAGE(IMAGE_STATS);
TESSRA_WINDOW_IMAGE(IMAGE_REGION);
TESSRA_WINDOW_IMAGE(IMAGE_REGION_DISABLED);
TESSRA_WINDOW_IMAGE(IMAGE_START);
TESSRA_WINDOW_IMAGE(IMAGE_START_IDLE);
TESSRA_WINDOW_IMAGE(IMAGE_STOP);
TESSRA_WINDOW_IMAGE(IMAGE_STOP_IDLE);

// Render-history buttons: 16 × 16 PNG with alpha: a cross, a floppy disk, a bar and a play triangle.
TESSRA_WINDOW_IMAGE(IMAGE_HISTORY_DELETE);
TESSRA_WINDOW_IMAGE(IMAGE_HISTORY_SAVE);
TESSRA_WINDOW_IMAGE(IMAGE_HISTORY_RESUME);

// The frames of the frame-buffer window's icon animation: 15 × 15 ICO files of 24 bits, one
// revolution in ALL_ICONS_COUNT steps.
inline constexpr int ALL_ICONS_COUNT = 24;
extern unsigned int const* const ALL_ICONS[ALL_ICONS_COUNT];
extern int const ALL_ICONS_SIZES[ALL_ICONS_COUNT];

} // namespace Tessra

#undef TESSRA_WINDOW_IMAGE
