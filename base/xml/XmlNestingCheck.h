#pragma once

namespace Tessra::Detail {

// Walks zero-terminated XML text the way the parser reads its markup (comments, CDATA sections,
// declarations, processing instructions, DOCTYPE, start, empty and end tags) and throws Exception
// when elements nest deeper than maxDepth levels. Text that the parser rejects may be counted
// differently past the fault; the parser reports such text itself.
void checkXmlNesting(wchar_t const* text, int maxDepth);

} // namespace Tessra::Detail
