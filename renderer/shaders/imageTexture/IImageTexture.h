#pragma once

#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "base/string/String.h"

namespace Tessra {

namespace Abstract {
class ImageTextureObserver;
}

// A bitmap that the renderer samples, as hosts see it.
class IImageTexture : public Polymorphic {
public:
    // The texture holds pixels: it loaded without an error.
    virtual bool isValid() const = 0;

    // Observers are not owned; each added entry is told once per detected change of the file.
    virtual void addObserver(Abstract::ImageTextureObserver& observer) const = 0;
    // Removes the first entry equal to the observer; an observer not in the list is ignored.
    virtual void removeObserver(Abstract::ImageTextureObserver& observer) const = 0;

    // Why loading failed; empty after a successful load.
    virtual String getLoadErrorMessage() const = 0;
    // Width and height of the full-resolution image; (0, 0) when loading failed.
    virtual Pixel resolution() const = 0;
    // The path the texture was loaded from; empty for a texture made from a stream.
    virtual String fileName() const = 0;
};

} // namespace Tessra
