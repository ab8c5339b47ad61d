/*
 * Keeps the process-wide codec pointer in an atomic: installImageCodec stores it, and imageCodec
 * loads it once, so its null test and result concern the same pointer.
 */
#include "base/image/ImageCodec.h"

#include "base/common/Exception.h"

#include <atomic>

namespace Tessra {

namespace {

std::atomic<ImageCodec const*> gCodec{nullptr};

} // namespace

ImageCodec const& imageCodec() {
    ImageCodec const* const codec = gCodec.load();
    if (!codec) {
        throw Exception(String("No image codec of the user-interface toolkit: the library has not been started"));
    }
    return *codec;
}

void installImageCodec(ImageCodec const* const codec) {
    gCodec.store(codec);
}

} // namespace Tessra
