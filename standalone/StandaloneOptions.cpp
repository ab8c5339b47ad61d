#include "standalone/StandaloneOptions.h"

#include "base/string/ToStr.h"

namespace Tessra {

namespace {

wchar_t foldAscii(wchar_t const c) noexcept {
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

// Reads an iteration count the way a wide stream reads an int: leading blanks skipped, reading
// stops at the first character that cannot continue the number ("3x" is 3).
bool readIterationCount(String const& text, int& count) {
    int value = 0;
    if (!fromStr<int>(text, value) || value < 1) {
        return false;
    }
    count = value;
    return true;
}

template <typename T>
void append(Array<T>& items, T const& item) {
    items.resize(items.size() + 1);
    items[items.size() - 1] = item;
}

} // namespace

bool isOption(String const& argument, char const* const option) {
    int index = 0;
    for (; index < argument.length(); ++index) {
        if (option[index] == '\0' || foldAscii(argument[index]) != foldAscii(wchar_t(option[index]))) {
            return false;
        }
    }
    return option[index] == '\0';
}

StandaloneOptions readStandaloneOptions(Array<String> const& arguments, std::ostream& errors) {
    StandaloneOptions options;
    options.params.arguments = arguments;
    if (arguments.size() > 0 && !arguments[0].startsWith(String("-"))) {
        options.params.scene = FilePath(arguments[0]);
    }
    for (int index = 0; index < arguments.size(); ++index) {
        String const& argument = arguments[index];
        bool const hasValue = index + 1 < arguments.size();
        if (isOption(argument, "-silent")) {
            options.params.silent = true;
        } else if (isOption(argument, "-bench")) {
            options.params.benchmark = true;
        } else if (isOption(argument, "-splash")) {
            if (!hasValue) {
                errors << "ERROR: No value provided for -splash argument";
                options.result = 1;
            } else {
                options.params.splashImage = FilePath(arguments[index + 1]);
            }
        } else if (isOption(argument, "-loop")) {
            if (!hasValue) {
                errors << "ERROR: No value provided for -loop argument";
                options.result = 1;
            } else if (!readIterationCount(arguments[index + 1], options.iterations)) {
                errors << "ERROR: Invalid value provided for -loop argument";
                options.result = 1;
            }
        }
    }
    return options;
}

Array<OutputRequest> readOutputRequests(Array<String> const& arguments) {
    Array<OutputRequest> requests;
    for (int index = 0; index + 1 < arguments.size(); ++index) {
        String const lower = arguments[index].getLowerCase();
        if (!lower.startsWith(String("-o"))) {
            continue;
        }
        OutputRequest request;
        request.path = FilePath(arguments[index + 1]);
        request.colorMapped = lower.find(String("r")) == String::nPos;
        request.withAlpha = lower.find(String("a")) != String::nPos;
        append(requests, request);
    }
    return requests;
}

Array<FilePath> readConfFiles(Array<String> const& arguments) {
    Array<FilePath> files;
    for (int index = 0; index + 1 < arguments.size(); ++index) {
        if (isOption(arguments[index], "-c")) {
            append(files, FilePath(arguments[index + 1]));
        }
    }
    return files;
}

} // namespace Tessra
