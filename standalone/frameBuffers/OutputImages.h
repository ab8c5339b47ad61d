#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "renderer/components/renderElements/IRenderElement.h"
#include "renderer/frameBuffer/IFrameBuffer.h"

namespace Tessra {

// The file of one image of an output entry: the folder and extension of `path`, its file name
// without the extension (the whole name when it has no dot) followed by the render element's name.
// The element's name is made safe as part of one file name first (Str::escapeFilename), so that a name
// such as "../x" stays inside the folder. An empty element name gives `path` itself.
FilePath outputImagePath(FilePath const& path, String const& elementName);

// Saves the frame buffer's main image at `path` and then every render element, in order, next to
// it (outputImagePath), each in the format of the extension. colorMapped: the images pass through
// the colour mapping (else the raw values are written as linear data); withAlpha: the alpha comes
// from the frame buffer (else it is 1). Throws on the first image that cannot be read or written;
// the images saved before it stay.
void saveOutputImages(FilePath const& path, IFrameBuffer const& frameBuffer,
                      Stack<SharedPtr<IRenderElement>> const& elements, bool colorMapped, bool withAlpha);

} // namespace Tessra
