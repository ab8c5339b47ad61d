#include "base/image/ImageSaver.h"

#include "base/Lib.h"
#include "base/common/Exception.h"
#include "base/image/ExrWriter.h"
#include "base/image/WxImageWriter.h"
#include "base/io/FilePath.h"

namespace Tessra {

void saveImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool const linear, ImageFormat format) {
    assertLibStarted();
    if (format == ImageFormat::FROM_FILE_NAME) {
        format = imageFormatFromFileName(path);
    }
    if (format == ImageFormat::EXR) {
        Detail::saveExr(path, bitmap, linear);
    } else {
        Detail::saveWxImage(path, bitmap, linear, format);
    }
}

} // namespace Tessra
