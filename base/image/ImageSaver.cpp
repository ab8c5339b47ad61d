#include "base/image/ImageSaver.h"

#include "base/common/Assert.h"
#include "base/common/Exception.h"
#include "base/image/ExrWriter.h"
#include "base/image/WxImageWriter.h"
#include "base/io/FilePath.h"
#include "base/io/FileReplacement.h"

namespace Tessra {

void saveImage(FilePath const& path, Abstract::BitmapIterator& bitmap, bool const linear, ImageFormat format) {
    assertLibStarted();
    if (format == ImageFormat::FROM_FILE_NAME) {
        format = imageFormatFromFileName(path);
    }
    // The encoders write a file beside the target that replaces it only once complete, so that a
    // failed save (a full disk) leaves the previous image.
    Io::replaceFile(path, [&](FilePath const& temporary) {
        if (format == ImageFormat::EXR) {
            Detail::saveExr(temporary, bitmap, linear);
        } else {
            Detail::saveWxImage(temporary, bitmap, linear, format);
        }
    });
}

} // namespace Tessra
