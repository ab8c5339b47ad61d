#pragma once

#include "base/string/String.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IStats.h"

namespace Tessra {

// With `escape`, every character that is neither a letter nor a digit nor one of "-_,.;" becomes
// '_', so that the text can be part of a file name; without it the text is returned unchanged.
String escapeString(String text, bool escape);

// Expands the %-codes of a render-stamp format from the statistics, the session's texts and the
// machine. With `escape` the texts taken from outside are escaped and the render time uses '-'
// between its fields. An empty result is a single blank.
String expandRenderStamp(IStats const& stats, ICore::AdditionalInfo const& info, String const& format, bool escape);

} // namespace Tessra
