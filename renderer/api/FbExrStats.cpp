#include "renderer/api/FbExrStats.h"

#include "base/string/ToStr.h"

#include <cwctype>
#include <limits>

namespace Tessra {

namespace {

// Reads decimal numbers one after the other from a text as a wide text stream reads integers:
// white space before each number is skipped and a '+' may precede it; a '-' only before a signed
// one. A number that is missing, malformed or out of range cannot be read.
class NumberReader {
public:
    explicit NumberReader(String const& text) : mText(text) {}

    bool readUnsigned(std::uint64_t& value) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!readMagnitude(negative, magnitude) || negative) {
            return false;
        }
        value = magnitude;
        return true;
    }

    bool readSigned(std::int64_t& value) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!readMagnitude(negative, magnitude)) {
            return false;
        }
        // The lowest value has one more unit of magnitude than the highest.
        std::uint64_t const limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) {
            return false;
        }
        value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
        return true;
    }

private:
    bool readMagnitude(bool& negative, std::uint64_t& magnitude) {
        while (mAt < mText.length() && std::iswspace(std::wint_t(mText[mAt]))) {
            ++mAt;
        }
        if (mAt < mText.length() && (mText[mAt] == L'+' || mText[mAt] == L'-')) {
            negative = mText[mAt] == L'-';
            ++mAt;
        }
        int const first = mAt;
        constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
        for (; mAt < mText.length() && mText[mAt] >= L'0' && mText[mAt] <= L'9'; ++mAt) {
            std::uint64_t const digit = std::uint64_t(mText[mAt] - L'0');
            if (magnitude > (MAX - digit) / 10) {
                return false;
            }
            magnitude = magnitude * 10 + digit;
        }
        return mAt > first;
    }

    String const& mText;
    int mAt = 0;
};

} // namespace

String FbExrStats::toString() const {
    String text = toStr(rays);
    for (String const& field : {toStr(samples), toStr(passes), toStr(renderTime)}) {
        text += L' ';
        text += field;
    }
    return text;
}

FbExrStats FbExrStats::fromString(String const& text) {
    // A field is assigned only when it was read, and reading stops at the first that was not.
    FbExrStats stats;
    NumberReader reader(text);
    static_cast<void>(reader.readUnsigned(stats.rays) && reader.readUnsigned(stats.samples) &&
                      reader.readUnsigned(stats.passes) && reader.readSigned(stats.renderTime));
    return stats;
}

} // namespace Tessra
