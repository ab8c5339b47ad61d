/*
 * Keeps the process's painter choice in one atomic pointer, read afresh at each lookup.
 */
#include "base/text/TextPainter.h"

#include "base/text/PangoTextPainter.h"

#include <atomic>

namespace Tessra {

namespace {

std::atomic<TextPainter const*> gInstalled{nullptr};

} // namespace

TextPainter const& textPainter() {
    // Loaded once, so the null test and the dereference use the same pointer.
    TextPainter const* const installed = gInstalled.load();
    return installed ? *installed : pangoTextPainter();
}

void installTextPainter(TextPainter const* const painter) {
    gInstalled.store(painter);
}

} // namespace Tessra
