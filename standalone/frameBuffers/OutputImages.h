#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/renderElements/IRenderElement.h"
#include "standalone/StandaloneOptions.h"

namespace Tessra {

// The file of one image of an output entry: the folder and extension of `path`, its file name
// without the extension (the whole name when it has no dot) followed by the render element's name.
// The element's name is made safe as part of one file name first (Str::escapeFilename), so that a name
// such as "../x" stays inside the folder. An empty element name gives `path` itself.
FilePath outputImagePath(FilePath const& path, String const& elementName);

// Checks an output path before anything is rendered: a file name with an extension of a format
// that can be written, a target that the image's writer could replace (the dry run of its
// replacement, Io::checkReplaceable: its folder exists and takes files, it is no folder itself, its
// name and its temporary file's path fit the system's limits, a file there may be opened as the
// writer's lock and renamed over) and takes an image of that format (no EXR onto a pipe). Throws an
// Exception that names the path and the reason; a file another writer holds is named with its role
// ("The output image 'a.png' is held by another writer: ...", Io::checkReplaceableAs).
void checkOutputPath(FilePath const& path);

// Checks every entry's path; throws one Exception with a line for each path that fails.
void checkOutputRequests(Array<OutputRequest> const& requests);

// Checks, once the scene is read and the render elements are known, that every element image of
// every entry can be written as its main image was checked (checkOutputPath): the dry run of its
// writer's replacement, a held one named with its role ("The element image 'anormals.png' (the
// normals image of the output 'a.png') is held by another writer: ..."), and it takes an image of
// its format; and that every image of every entry,
// the main ones included, takes the frame's size in its format (checkImageDestination).
// Throws one Exception with a line for each image that cannot. Whether the images replace a file
// the scene was read from, or each other, is judged with every file of the run (RunFiles.h).
void checkOutputDestinations(Array<OutputRequest> const& requests, Stack<SharedPtr<IRenderElement>> const& elements,
                             Pixel const& imageSize);

// Saves the frame buffer's main image at `path` and then every render element, in order, next to
// it (outputImagePath), each in the format of the extension. colorMapped: the images pass through
// the colour mapping (else the raw values are written as linear data); withAlpha: the alpha comes
// from the frame buffer (else it is 1). An image that cannot be read or written costs no other: all
// are tried, then one Exception names every failure, a line each, and last the images that were
// written ("The images written: 'a.png', ..." or "No image was written"). A failed image's file keeps
// what it held before.
void saveOutputImages(FilePath const& path, IFrameBuffer const& frameBuffer,
                      Stack<SharedPtr<IRenderElement>> const& elements, bool colorMapped, bool withAlpha);

// Saves the images of every entry, in order, as saveOutputImages does: all are tried, then one
// Exception names every failure and the images of all entries that were written.
void saveOutputRequests(Array<OutputRequest> const& requests, IFrameBuffer const& frameBuffer,
                        Stack<SharedPtr<IRenderElement>> const& elements);

} // namespace Tessra
