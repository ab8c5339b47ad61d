/*
 * Decodes image bytes held in memory to a wxImage, and from there to a wxBitmap, with wxWidgets'
 * log messages silenced meanwhile.
 */
#include "base/ui/EmbeddedImages.h"

#include "base/ui/WxStartup.h"

#include <cstddef>
#include <wx/log.h>
#include <wx/mstream.h>

namespace Tessra {

wxImage _wxConvertMemoryToImage(unsigned int const* const data, int const length, wxBitmapType const type) {
    wxLogNull const quiet;
    wxImage image;
    if (data && length > 0) {
        wxMemoryInputStream stream(data, static_cast<std::size_t>(length));
        image.LoadFile(stream, type, -1);
    }
    return image;
}

wxBitmap _wxConvertMemoryToBitmap(unsigned int const* const data, int const length, wxBitmapType const type) {
    wxLogNull const quiet;
    wxImage const image = _wxConvertMemoryToImage(data, length, type);
    // Decoding works without a display but a bitmap needs one, so the display is checked here and
    // not in the image function.
    if (!image.IsOk() || !displayOpened()) {
        return wxBitmap();
    }
    return wxBitmap(image, -1, 1.0);
}

} // namespace Tessra
