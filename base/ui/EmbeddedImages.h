#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

namespace Tessra {

// Decodes `length` bytes of an embedded image; the format is recognised from the data with
// wxBITMAP_TYPE_ANY. Undecodable bytes give an invalid image, without a message.
wxImage _wxConvertMemoryToImage(unsigned int const* data, int length, wxBitmapType type);

// As _wxConvertMemoryToImage, made into a bitmap; invalid without a display.
wxBitmap _wxConvertMemoryToBitmap(unsigned int const* data, int length, wxBitmapType type);

} // namespace Tessra
