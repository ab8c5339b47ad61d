#pragma once

#include "base/common/Object.h"

namespace Tessra {

class ImageTexture;

namespace Abstract {

// Implemented by a host that wants to hear when the file of a texture changes on disk. Called on
// the thread that runs the modification check, with no lock of the texture or of the texture cache
// held: a notification may ask the cache for textures and may add or remove observers.
class ImageTextureObserver : public Polymorphic {
public:
    virtual void onFileChanged(ImageTexture const& texture) = 0;
};

} // namespace Abstract

} // namespace Tessra
