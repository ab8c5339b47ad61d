#pragma once

// The pictures of the window images, as pixels: the combo-box arrow and the spinner arrows pixel
// for pixel as the controls expect them, the icons and the logo drawn.

#include "ImageFiles.h"

namespace WindowImages {

enum class ArrowLook { Normal, Hover, Pressed };

PixelImage comboArrow();
PixelImage spinnerArrow(bool up, ArrowLook look);

PixelImage errorIcon();
PixelImage warningIcon();
PixelImage clipboardIcon();
PixelImage dismissIcon();
PixelImage logo();

PixelImage toolbarClipboard();
PixelImage toolbarSave();
PixelImage toolbarDuplicate();
PixelImage toolbarRefresh();
PixelImage toolbarErase();
PixelImage toolbarStats();
PixelImage toolbarRegion(bool active);
PixelImage toolbarStart(bool active);
PixelImage toolbarStop(bool active);

PixelImage historyDelete();
PixelImage historySave();
PixelImage historyResume();

// Frame `frame` of `frames` of the window-icon animation (no alpha).
PixelImage animationFrame(int frame, int frames);

} // namespace WindowImages
